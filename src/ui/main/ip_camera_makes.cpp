/*
 * Holds a fixed table of network camera makes with their model names, and looks models up in it.
 * IpCameraMakes builds the table at its first call and hands out the same one from then on;
 * IpCameraModels walks that table to find a make by name and returns its list of models. Both
 * return references to static data instead of copies, so a caller can keep the result without
 * owning it. Nothing here changes the table once it is built, and no call has to come before
 * another.
 */
#include "ui/main/ip_camera_makes.h"

// Stored camera records name their make and model by these indexes: never reorder, only append.
const std::vector<TIpCameraMake>& IpCameraMakes()
{
    // Built once, at the first call; C++ makes that safe when several threads arrive together.
    // Indexes count from 0, and models start afresh under each make: Quorvane is make 0 and its
    // "v1.0" model 2, while Axis is make 11 and its plain "205" model 2. A new make placed before
    // Axis would turn a stored 11 into Aviosys, so makes go at the very end and models at the end
    // of their own list. A comma inside quotes does not split an entry: "310, 650w" is one model,
    // number 7 of Airlink101.
    static const std::vector<TIpCameraMake> makes = {
        {"Quorvane", {"v3.0", "v2.0", "v1.0"}},
        {"4xem", {"Wlptg", "E104"}},
        {"Air live", {"Wl-5460", "Wl-5420"}},
        {"Airlink101", {
            "250", "650 (mjpeg)", "650", "500 (mjpeg)", "Sky ip cam 500", "250w", "500w", "310, 650w"
        }},
        {"A-link", {"Ipc1 / ipc2", "Ipc1 / ipc2 (mjpeg)"}},
        {"A-linking", {
            "Al9603 or al9633 (mjpeg)", "Al9603 or al9633", "Al9643, al9663 or dome (mjpeg)",
            "Al9643, al9663 or dome"
        }},
        {"Allnet", {"All2281 (mjpeg)"}},
        {"Arecont", {
            "Av1300 (mjpeg)", "Av2100 (mjpeg)", "Av3100 (mjpeg)", "Av3130 day night (mjpeg)",
            "Av5100 (mjpeg)", "Av8180 (800x600, hq)", "Av8180 (800x600, mq)", "Av8180 (400x300, hq)",
            "Av8180 (400x300, mq)"
        }},
        {"Asoni", {"Cam411"}},
        {"Avermedia", {"Nc100 ip camera"}},
        {"Aviosys", {
            "9000", "9060 mega (mjpeg)", "9100 (mjpeg)", "9100", "9060sl", "9100 multichannel (mjpeg)",
            "9100 multichannel", "9060i (mjpeg)", "Ip video 9100 (yoics firmware)"
        }},
        {"Axis", {
            "Generic (mjpeg)", "205 (mjpeg)", "205", "206 (mjpeg)", "206", "207 (mjpeg)", "207",
            "210 or 211 (mjpeg)", "210 or 211", "2100, 2110, 2120 or 2140 (mjpeg)",
            "2100, 2110, 2120 or 2140", "212, 213 or 214 ptz (mjpeg) (320x240)",
            "212, 213 or 214 ptz (mjpeg) (352x288)", "212, 213 or 214 ptz (mjpeg) (640x480)",
            "212, 213 or 214 ptz (mjpeg) (704x576)", "212, 213 or 214 ptz (mjpeg)", "212, 213 or 214 ptz",
            "2130 ptz (mjpeg)", "2130 ptz", "216 (mjpeg)", "216", "221 or 225 (mjpeg)", "221 or 225",
            "231 or 232 with ptz (mjpeg)", "231 or 232 with ptz", "Camera",
            "Multi camera 241q or 2400 (mjpeg)", "Multi camera 241q or 2400", "Multi camera 241s (mjpeg)",
            "Multi camera 241s (multichannel)", "Multi camera 241s (quad)", "Video server (mjpeg)",
            "Video server", "Hi-res template (mjpeg) (800x600)", "Hi-res template (mjpeg) (1024x768)",
            "Hi-res template (mjpeg) (1600x1200)"
        }},
        {"Bsti", {"Pd100hv2"}},
        {"Canon", {"Vb-c50 (mjpeg)", "Vb-c50"}},
        {"Cellvision", {"Cas-200"}},
        {"Cic", {"901w"}},
        {"Compu-shack electronic", {"Eyetelligent", "Eyetelligent (mjpeg)"}},
        {"Concepttronic", {"C54netcam2 (jpeg)", "C54netcam2 (mjpeg)"}},
        {"Convovision", {"V600"}},
        {"Creative", {"Britecam", "Live! wireless"}},
        {"Digitus", {"Dn-16005"}},
        {"D-Link", {
            "Dcs-1000", "Dcs-2000", "Dcs-2100 / 2120", "Dcs-5300 high quality", "Dcs-5300 low quality",
            "Dcs-5300 medium quality", "Dcs-6620 (mjpeg)", "Dcs-6620", "Dcs-900", "Dcs-950 / 950g",
            "Internet camera", "D-link dcs-950 (imode)"
        }},
        {"Edimax", {"Ic-1500w"}},
        {"Elmo", {"200 (mjpeg)", "200", "400"}},
        {"Eltis", {"Et-1001 ip camera"}},
        {"Eminet", {"448x", "4483 wireless", "4482"}},
        {"Encore", {"Wnvcwi-g2 (mjpeg)", "Wnvcwi-g2 (mpeg4)"}},
        {"Evocam", {"Mjpeg mode"}},
        {"Fitvision", {"100a"}},
        {"Flexwatch", {"Network camera"}},
        {"Gadspot", {
            "Gs1000", "Gs1200", "Gs1600", "Gs4000 (mpeg4)", "Gs800", "Gs9603", "Gs9684 (asf)",
            "Gs9684 (mjpeg)", "Gs9684", "Gs200 (mjpeg)", "Gs9211"
        }},
        {"Ganz", {"78x serie (mjpeg)"}},
        {"Genius", {"Ipcam secure 300 (mjpeg)", "Ipcam secure 300", "Ip cam secure 3000"}},
        {"Grandtec", {"Ip camera ii", "Ip video server", "Ip camera", "Ip camera iii"}},
        {"Hawking", {
            "Nc1000", "Nc1200", "Nc1600", "Nc200", "Nc300 (mjpeg)", "Nc300", "Nc800", "Nc9603",
            "Nc9684 (asf)", "Nc9684 (mjpeg)", "Nc9684", "Nc290", "Nc2000"
        }},
        {"Hunt", {"Lan camera"}},
        {"Icamview", {"Icamview", "Icamview [http 1.0]"}},
        {"I-catcher", {"Icc (mjpeg)", "Icc", "Ics (mjpeg)", "Ics", "Icv", "I-catcher (mjpeg)"}},
        {"Intellinet", {"Internet camera", "Internet camera (mjpeg)"}},
        {"Ipux", {"Ics-1310 (mjpeg)", "Ics-1310 (mpeg4)"}},
        {"Iqeye", {"300 series", "501 series", "600 series", "700 series"}},
        {"Ivc", {"Ip camera"}},
        {"I-watcher", {"Ic,ip,pt series"}},
        {"Jvc", {"Network camera", "Network camera ii"}},
        {"Kingwave", {
            "Kw3715 / kw3716", "Kw3701 (mjpeg)", "Kw3702 (mjpeg)", "Kw3715 (mjpeg)", "Kw3716 (mjpeg)",
            "Kw3720 (mjpeg)", "Kw3730"
        }},
        {"Lenovo", {"1001 ip camera"}},
        {"Levelone", {"Fcs-1010 or fcs-3000", "Wcs-2000 (asf)", "Wcs-2060"}},
        {"Levo", {"Et-1001 ip camera"}},
        {"Lindy", {"Ip netcam"}},
        {"Link", {"Server cas 200", "Server cas 501"}},
        {"Linksys", {
            "Wvc200 (asf)", "Wvc200 (mjpeg)", "Wvc54g (asf)", "Wvc54g (mjpeg)", "Wvc2300", "Wvc2300 (mjpeg)",
            "Wvc2300 (asf)"
        }},
        {"Logilink", {"Wc0001"}},
        {"Lumenera", {"11059", "Le175", "Le275", "Leo75c"}},
        {"Marmitek", {"Ip anywhere"}},
        {"MayGion", {"Firmware >= v1.8"}},
        {"Mobi", {"Internet camera", "Mobicam"}},
        {"Mobotix", {"M10/m12 (jpeg)", "M10 (mjpeg)", "M22 (mjpeg)", "M1 (jpeg)", "M12 (mjpeg)"}},
        {"Orite", {"Ip-cam", "Pt-300"}},
        {"Panasonic", {
            "Bb-hcm 311 or 331 or 371 (mjpeg)", "Bb-hcm 311 or 331 or 371", "Bb-hcm 381 (mjpeg)",
            "Bb-hcm 381", "Bl c1 or c20 (mjpeg)", "Bl c1 or c20", "Bl c10 or c30 (mjpeg) [q: motion]",
            "Bl c10 or c30", "Ddn-cam1 (mjpeg)", "Ddn-cam1", "Kx-hcm280", "Network camera (640x480)",
            "Network camera", "Wv-nm100", "Wv-np1000 (mjpeg)", "Wv-np240", "Wv-np244", "Wv-np472",
            "Wj-nt104", "Bb-hcm 311 (mjpeg) (640x480) [q : normal]",
            "Bb-hcm 311 (mjpeg) (640x480) [q : clarity]", "Bl / bb serie (mjpeg) (320x240) [q : normal]",
            "Bl / bb serie (mjpeg) (320x240) [q : clarity]", "Bl / bb serie (mjpeg) (640x480) [q : normal]",
            "Bl / bb serie (mjpeg) (640x480) [q : clarity]", "Wv-ns202"
        }},
        {"Pheenet", {"210ir", "310pt (mjpeg)", "310pt"}},
        {"Pixord", {"Video server", "P120 (jpeg)", "P120 (mjpeg)"}},
        {"Planet", {
            "Ica 300 (mjpeg)", "Ica 300", "Ica-100", "Ica-100 (mjpeg)", "Ica-110", "Ica-150 (asf)",
            "Ica-150 (mjpeg)", "Ivs-100 (mjpeg)", "Ivs-100", "Video server", "Ica 500 (mjpeg)", "Ica 500",
            "Ica 107", "Ica 107 (mjpeg)", "Ica-107 or ica-108 (mjpeg)", "Ica-310", "Ica-310 (mjpeg)"
        }},
        {"Plustek", {"Ip camera"}},
        {"Proq", {"Ip camera (mjpeg)"}},
        {"Sanyo", {"Network camera"}},
        {"Siemens", {"Wlan camera (asf)"}},
        {"Sitecom", {"Ln-400 or ln-401 (mjpeg)", "Ln-400 or ln-401"}},
        {"Soho", {"Internet camera"}},
        {"Sony", {
            "Network camera (mjpeg)", "Network camera with ptz", "Network camera", "Snc-c10 or c11 (mjpeg)",
            "Snc-c10 or c11", "Snc-df40 (mjpeg)", "Snc-df40", "Snc-m1", "Snc-m3 (mjpeg)", "Snc-m3 (mpeg4)",
            "Snc-m3", "Snc-p1 (mjpeg)", "Snc-p1", "Snc-p5 (mjpeg)", "Snc-p5", "Snc-rz25n (mjpeg)",
            "Snc-rz25n", "Snc-rz30n (mjpeg)", "Snc-rz30n", "Snc-z20n (mjpeg)", "Snc-z20n",
            "Snc series (asf)", "Snc-m1 (mjpeg)", "Snc-rz50n"
        }},
        {"Sparklan", {"Cas-700", "Cas-861"}},
        {"Stardot", {"Express 6 server", "Netcam", "Netcam xl or sc serie (mjpeg)"}},
        {"Swann", {"Ip camera"}},
        {"Sweex", {"Ip network camera (mjpeg)", "Ip network camera"}},
        {"Toshiba", {
            "Ik-wb01a (mjpeg)", "Ik-wb01a", "Ik-wb02a", "Ik-wb11a (firmware 2.x)", "Ik-wb11a (mjpeg)",
            "Ik-wb11a", "Ik-wb15a (mjpeg)", "Ik-wb15a", "Ik-wb21a (mjpeg)", "Ik-wb21a", "Ik-wr01a",
            "Network camera", "Ik-wb15a [admin] (mjpeg)", "Ik-wb15a [admin]", "Ik-wb15a [user] (mjpeg)",
            "Ik-wb15a [user]", "Ik-wb11a [user] (mjpeg)", "Ik-wb11a [user]"
        }},
        {"Trc", {"Tws-8134 (320x240)", "Tws-8134.2 (640x480)"}},
        {"Trendnet", {
            "Tv-ip100", "Tv-ip200", "Tv-ip201", "Tv-ip400", "Vip-10", "Tv-ip110 or 110w", "Tv-ip312 (jpeg)",
            "Tv-ip312 (mjpeg)", "Tv-ip301", "Tv-ip422", "Tv-ip300"
        }},
        {"Trust", {"Nw-7100 (mjpeg)", "Nw-7100", "Surveillance camera (mjpeg)"}},
        {"Vcenter", {"Nc 1000"}},
        {"Velleman", {"Ip camera (mjpeg)"}},
        {"Viliar", {"Ipc-1002 (mjpeg)", "Ipc-1002"}},
        {"Vivotek", {"2000 series", "3000 series", "6000 series", "Video server", "7151"}},
        {"Wlan", {"Robotcam camera"}},
        {"Wowwee", {"Rovio mobile webcam"}},
        {"Xannet", {"Xipcam-1001 ip camera"}},
        {"Y-cam", {"Y-cam", "Y-cam (mjpeg)"}},
        {"Zonenet", {"Zvc 7630 (mjpeg)"}},
    };
    // The reference stays good until the program's static objects are destroyed, so pointers to
    // entries and their strings can be kept as well. Being const, it stops a caller from sorting
    // or filtering the shared table in place, which would shift the indexes for all other users; a
    // list in another order needs a copy that remembers each entry's original index.
    return makes;
}

// Compares names from the top and returns the first equal one, so two entries with the same make
// would hide the second's models. The match is exact, including case: "Axis" is found and "axis"
// is not. For "4xem" the loop passes Quorvane and returns the list "Wlptg", "E104", where a
// string's position is its model index. The loop variable must stay a reference, since a copy
// would die on return and leave the caller with a dangling list. Rewording a make keeps its index
// but breaks lookups by the old name.
const std::vector<std::string>& IpCameraModels(const std::string& make)
{
    // The function returns a reference, so a failed search also needs an object that outlives the
    // call; an ordinary local vector would be gone by the time the caller read it. It is const and
    // stays empty, so all failed searches can share it.
    static const std::vector<std::string> none;
    for (const TIpCameraMake& entry : IpCameraMakes())
        if (entry.Make == make)
            return entry.Models;
    // Reached for a name that is not in the table, the empty string included. Each make in the
    // table has at least one model, so an empty result means an unknown make and not a make
    // without models. Callers must check the size before they use a stored model index on the
    // result.
    return none;
}
