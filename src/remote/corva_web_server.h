// TCorvaWebServer: the built-in web server: the status page of every running copy, their images
// and the switches a browser may change.
//
// Threads: the settings, the start and stop and everything that shows on the window run on the
// main thread. Pages, images and posted forms are answered on the listener's workers, several at
// once. Each copy answers in its own slot of the shared block, so the copies are asked side by
// side, each request with its own time-out, on threads of their own: pages that want the same
// copy at the same time share one request. A page is made from the answers under a short lock of
// the request fields, and what the workers have to report or show (failures, the client count)
// is queued to the main thread.
#pragma once

#include "platform/guard.h"
#include "platform/shared_event.h"
#include "remote/corva_data.h"
#include "remote/http_listener.h"
#include "runtime/lifetime_record.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/shared_struct.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class IniFile;
class QObject;
class TProcRegData;
class TUtility;

class TCorvaWebServer
{
    TLifetimeNote note_{"TCorvaWebServer"};

public:
    explicit TCorvaWebServer(TUtility* utility);
    // Stops the server when it runs.
    ~TCorvaWebServer();
    TCorvaWebServer(const TCorvaWebServer&) = delete;
    TCorvaWebServer& operator=(const TCorvaWebServer&) = delete;

    // The shared block, this process's "WebServerStarted" cleared, the camera folder made ready
    // and the page frame read; false after a reported failure (the object stays usable).
    bool Initialise();
    // This copy may listen: the process records could be read and no other running copy has
    // its web server started.
    bool AllowStart();
    // Creates the camera image folder when missing and removes the images of processes that no
    // longer run; the images of running copies stay.
    bool ClearCameraFolder();

    // Section "WebServer"; null: the engine's configuration file. Reading starts from the
    // defaults itself.
    bool ReadFromIniFile(IniFile* ini);
    bool WriteToIniFile(IniFile* ini);
    // The settings page (ui/pages/web_server_page.cpp).
    bool ReadConfigurationFromPanel();
    bool WriteConfigurationToPanel();

    // ---- Listening ----

    // Listens on Port with the credentials and the data folder's "WWW" as document folder. A
    // refused bind (a port under 1024 needs privileges) is logged with its reason and kept in
    // StartError; with neither a user name nor a password the log says once that the server is
    // open to everyone on the network.
    // A start or a stop shows the new state on the window (HttpServerServerStarted or
    // HttpServerServerStopped) and marks this process's record.
    bool StartServer();
    void StopServer();
    bool Listening() const { return HttpServer->Listening(); }
    void HttpServerServerStarted();
    void HttpServerServerStopped();
    // This process's "WebServerStarted" in its record, written only when the state file's lock is
    // free at once; the coordination tick writes it later otherwise (from Listening).
    void MarkStarted(bool started);

    bool StartWebAtStartup = false;  // "Start Web At Startup"
    std::string Port = "80";         // "Port"
    std::string Username;            // "Username", stored enciphered
    std::string Password;            // "Password", stored enciphered
    std::string BindAddress = "0.0.0.0";
    std::string StartError;          // why the last start failed, "" after a start
    std::string CameraFolder;        // data folder + "WWW/images/camera/", set by ClearCameraFolder
    std::string TemplateFile;        // the page frame: "template.html" of the program's folder
    std::unique_ptr<THttpListener> HttpServer;

    // ---- The status page (corva_web_server_page.cpp) ----

    // Reads the page frame and cuts it into PageHeader (before the first "</table>") and
    // PageFooter (after the first 'width="99%">'), both found in any case; false without a frame.
    bool InitialisePage();
    // Appends the panel of TargetPid from the last status answer (available), or the
    // "Status Unavailable" box.
    bool FormatStatusData(std::string& page, bool available);
    // Turns the panels into the page's body: the tabs, the thumbnails, the refresh bar and the
    // log button. False, the page unchanged, when a list is missing.
    bool FormatPageData(std::string& page, const std::vector<std::string>* titles, const std::vector<int>* processIds,
                        const std::vector<int>* statuses);
    // Puts the page, between PageHeader and PageFooter when framed, into the answer.
    bool SendStatusPage(THttpListener::TAnswer* answer, const std::string& page, bool framed);
    // The whole status page of every running copy; a copy named by unavailablePid is shown
    // unavailable without being asked (its command has just failed).
    bool AnswerStatusPage(THttpListener::TAnswer& answer, std::int32_t unavailablePid = 0);

    std::string PageHeader;
    std::string PageFooter;
    std::vector<int> ProcessIds;  // the running copies, listed anew for every request
    // Lists the running copies of the program into the vector; false when they cannot be listed.
    // Tests put their own copies here.
    std::function<bool(std::vector<int>&)> ListCopies;

    // ---- The camera image (corva_web_server_image.cpp) ----

    // "/image.jpg?camera=n&resolution=WxH": the live image of the copy in slot n (1 to 32) of the
    // process records, marked when its camera is stopped, the stock picture when it has none,
    // stretched to the asked size. False (nothing answered) when not even the stock picture can
    // be read.
    bool AnswerCameraImage(const std::string& query, THttpListener::TAnswer& answer);
    // The process of the copy in a slot of the process records, 0 when none runs there.
    std::int32_t CopyOfCamera(int camera);

    static constexpr int MaxCamera = 32;
    // Neither side of a stretched image may exceed this; a larger request keeps the image's size.
    static constexpr int MaxAnswerSide = 4096;

    // ---- The posted status form ----

    // The value of one field of a posted multipart form: the part named key followed by any
    // digits (the copy's process id), letters in either case; false when there is none.
    static bool ExtractData(const std::string& body, const std::string& key, std::string& value);
    // TargetPid and Switches from a posted form (a box counts as ticked only with the value
    // "on"); false, changing nothing, when the form names no process.
    bool DecodePostedForm(const std::string& body);
    // Decodes the form and sends its switches to its copy. A form without "pid" is answered 400
    // and changes nothing; a copy that does not answer gets "Status Unavailable" (503).
    bool ProcessPostedData(const THttpListener::TRequest& request, THttpListener::TAnswer& answer);

    // ---- Requests to the running copies through the shared record ----

    // 'S' to TargetPid: true when the copy answered, with Switches, InstanceNumber, Status,
    // Title, LiveImageTime and LastMotionTime all taken from its answer. False leaves them as
    // they were: TargetPid 0, no slot of that process, the lock not had, no answer within the
    // wait (the request is then withdrawn), an answer that is not for this request, or a
    // request of this thread already waiting.
    bool GetCorvaData();
    // 'D' with Switches (MakePermanent included) to TargetPid: true when the copy answered, with
    // Switches[0] and [1] (camera enabled, running) refreshed from its answer.
    bool SendCorvaData();

    TUtility* Utility;  // not owned

    std::int32_t TargetPid = 0;
    corva_data::TSwitches Switches{};
    std::int32_t InstanceNumber = 0;
    std::int32_t Status = -1;
    std::string Title;
    std::string LiveImageTime;
    std::string LastMotionTime;

    std::unique_ptr<TMutex> CameraMutex;
    std::unique_ptr<TMutex> TemplateMutex;
    TSharedStruct<TCopySlots> SharedData;

    // The waits of a request: the answer of another copy (1000 ms), and for this very copy
    // 1000 ms more; they are waited in slices of 100 ms.
    int AnswerWaitMs = 1000;
    int OwnSliceMs = 100;
    int OwnWaitMs = 1000;
    // A copy's status answer serves later pages and images for this long: a browser that
    // refreshes, or several browsers, then cost no round trip to every copy. A switch command
    // to a copy drops its answer. 0: every request asks.
    // A copy that did not answer a page's or an image's request within its wait is silent: shown
    // unavailable at once, without a wait, until it answers again. Meanwhile it is asked aside,
    // by no page, whenever a page or an image wants it: a stopped or hung copy costs one wait,
    // not one per page.
    int AnswerFreshMs = 1000;
    // How many "/image.jpg" answers were scaled and encoded (each picture once per size asked).
    std::atomic<int> ImagesMade{0};

    // Runs on the main thread, later when called from another thread; dropped when this object
    // is gone by then.
    void OnMainThread(std::function<void()> call);
    // Reports a failure under where, through the main thread.
    void Report(const std::string& where, const std::string& message);

private:
    // One request to a copy through its slot, on the caller's values: a status request fills
    // status, a command sends switches and takes back the camera's two. False when the copy has
    // no slot, its slot stays busy for the request's whole wait, the copy does not answer in it,
    // or this thread already waits for an answer.
    bool Ask(const char* where, std::int32_t pid, char request, corva_data::TSwitches& switches,
             corva_data::TStatusAnswer* status);
    using TTime = std::chrono::steady_clock::time_point;
    // A copy's status: a fresh kept answer, else asked (and kept). With heedSilence, a silent
    // copy is not waited for (StatusesOf); without, it is asked on this thread. until, when
    // given, is when what was found stops holding; now when nothing is kept.
    bool StatusOf(std::int32_t pid, corva_data::TStatusAnswer& status, bool heedSilence, TTime* until = nullptr);
    // The statuses of several copies (allCopies: every running copy), heeding silence: their
    // fresh answers, and for the others one request each, side by side, waited for together; a
    // silent copy is shown without one.
    void StatusesOf(const std::vector<int>& pids, bool allCopies,
                    std::vector<std::optional<corva_data::TStatusAnswer>>& statuses, TTime& until);
    void TakeStatus(const corva_data::TStatusAnswer& status);
    // A slot's channel, opened on first use; the slot's asking lock is held.
    corva_data::TSlotChannel& ChannelOf(int slot);
    std::array<std::timed_mutex, corva_data::SlotCount> slotAsk_;  // one request per copy at a time
    std::array<std::unique_ptr<corva_data::TSlotChannel>, corva_data::SlotCount> channels_;
    std::mutex channelsLock_;
    std::mutex fieldsLock_;  // the request fields while a page or a form uses them
    std::mutex slotLock_;    // slotReader_
    // A method body of the request path, its failure reported through the main thread.
    template <class Body>
    bool RequestGuard(const char* where, Body&& body)
    {
        return Guarded(where, [this](const std::string& w, const std::string& m) { Report(w, m); },
                       std::forward<Body>(body));
    }
    std::atomic<bool> stopping_{false};  // ends the waits of a request while the server stops
    std::string listeningPort_;          // the Port the server listens on
    std::unique_ptr<QObject> mainThread_;  // the context of the calls queued to the main thread
    std::unique_ptr<TProcRegData> slotReader_;  // reads the process records on the listener's thread

    // What each copy asked last said, whether it is silent, and the request to it under way.
    struct TAsking
    {
        bool Done = false;
        bool Answered = false;
        corva_data::TStatusAnswer Answer;
    };
    struct TCopyAnswer
    {
        std::int32_t Pid = 0;
        bool Answered = false;  // Answer holds its last answer, given at When
        TTime When;
        corva_data::TStatusAnswer Answer;
        bool Silent = false;  // its last request went unanswered, and none has been answered since
        std::shared_ptr<TAsking> Asking;
    };
    TCopyAnswer& CopyAnswerOf(std::int32_t pid);  // under keptLock_
    // The request under way to the copy, or a new one on a thread of its own; under keptLock_.
    std::shared_ptr<TAsking> StartAsking(std::int32_t pid);
    void RunAsking(std::int32_t pid, std::shared_ptr<TAsking> asking);
    bool TakeKeptAnswer(std::int32_t pid, corva_data::TStatusAnswer& status, TTime* until);
    void KeepAnswer(std::int32_t pid, const corva_data::TStatusAnswer& status, TTime* until);
    void DropKeptAnswer(std::int32_t pid);
    std::vector<TCopyAnswer> copyAnswers_;  // under keptLock_
    std::condition_variable askingDone_;    // with keptLock_
    int askingCount_ = 0;                   // requests on threads of their own, under keptLock_
    // The whole status page as last made from kept answers alone, served as it is while the same
    // copies run and every answer and silence it shows still holds: a browser that refreshes
    // then costs neither a worker nor the page's making. A command to a copy or a new page
    // frame ends it (keptGeneration_).
    struct TKeptPage
    {
        std::vector<int> Copies;
        std::uint64_t Generation = 0;
        int FreshMs = 0;  // the AnswerFreshMs it was made under
        TTime Until;
        std::shared_ptr<const std::string> Body;
    };
    void KeepPage(THttpListener::TAnswer& answer, const std::vector<int>& copies, std::uint64_t generation,
                  TTime until);
    // The kept page for a request, on the listener's thread; false when there is none that holds.
    bool KeptStatusPage(THttpListener::TAnswer& answer);
    // The last "/image.jpg" answers of each camera, one per asked size (MaxKeptSizes at most),
    // each encoded once for as long as the picture it came from, the camera's state and the size
    // stay the same. They are answered at once, on the listener's thread, while the copy in the
    // slot and its answer still hold.
    struct TKeptImage
    {
        int Camera = 0;
        std::string Key;  // the picture file, its identity, the state and the size
        std::shared_ptr<const std::string> Jpeg;
        std::int32_t Pid = 0;  // the copy in the slot, 0 when none answered
        corva_data::TStatusAnswer Status;  // its answer
        std::uint64_t Generation = 0;
        int FreshMs = 0;
        TTime Until;
    };
    bool KeptCameraImage(const std::string& query, THttpListener::TAnswer& answer);
    std::mutex keptLock_;
    std::uint64_t keptGeneration_ = 0;
    TKeptPage keptPage_;
    std::vector<TKeptImage> keptImages_;
    static constexpr std::size_t MaxKeptSizes = 8;
    // The answers being made, by camera and key: a request for a picture and size that another
    // worker is scaling and encoding waits for that one's bytes instead of making them again.
    std::map<std::string, std::shared_future<std::shared_ptr<const std::string>>> makingImages_;  // under keptLock_
};
