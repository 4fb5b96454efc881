// The help-authoring window (" Create Help Files"): a picture of the main window with one control
// selected, a "Help Popup" tab that writes that control's context-help popup and a "Help Page" tab
// that writes help pages whose picture is a clickable map of the window. Opened by context help
// while "Help Authoring" is on; one exists for the life of the main window, closing only hides it.
//
// The picture is the main window's own rendering in logical pixels, so picture coordinates are the
// main window's client coordinates at any scale. The selection frame is state that the picture's
// paint draws (white XOR lines, as drawn twice it is gone), not pixels written into the picture.
//
// Everything it reads, writes or deletes lies in the data folder's Help/ (pages), Help/images/
// (page pictures), Help/Popups/ (popups) or Help/Popups/images/ (popup pictures), links resolved.
#pragma once

#include "toolkit/form.h"
#include "ui/controls/help_popup_page.h"

#include <QImage>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

class TButton;
class TCheckBox;
class TComboBox;
class TCorvaForm;
class TEdit;
class TGroupBox;
class TLabel;
class TMemo;
class TPageControl;
class TPanel;
class TRadioButton;
class TScreenShotImage;
class TTabSheet;
class TUpDown;
class TUtility;
class QClipboard;

class TScreenShotForm : public TForm
{
public:
    static constexpr int MinFormWidth = 766;
    // Pictures larger than this, declared or decoded, are refused before anything is allocated.
    static constexpr int MaxPictureSide = 8192;
    // Pages and popups larger than this are refused (the viewer shows none larger).
    static constexpr long long MaxHelpFileSize = 4LL * 1024 * 1024;

    explicit TScreenShotForm(TCorvaForm* mainForm);
    ~TScreenShotForm() override;

    // ---- Selection and picture ----
    struct TSelection
    {
        int Left = -1, Top = -1, Right = -1, Bottom = -1;
        bool Valid() const { return Left >= 0 && Top >= 0 && Right >= 0 && Bottom >= 0 && Left != Right && Top != Bottom; }
    };
    bool DrawSelection(bool writeBoxes);
    bool CopySelection();
    void SelectControl(bool draw);
    void TakeScreenshot();
    TControl* ControlAtImageCursor();
    // The control's rectangle in main-window client coordinates; false for no control or no parent.
    bool ControlRect(TControl* control, TSelection& rect) const;
    // The handle zone (1-8) under the point, 0 for none.
    int HandleAt(int x, int y) const;

    // ---- Handlers ----
    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender);
    void FormCanResize(TObject* Sender, int& NewWidth, int& NewHeight, bool& Resize);
    void FormResize(TObject* Sender);
    void FormImageMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void FormImageMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void FormImageMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void FormImageClick(TObject* Sender);
    void FormImageDblClick(TObject* Sender);
    void ScreenshotButtonClick(TObject* Sender);
    // sender null: the program's own call, with OpenFileDialog's preset file name and no dialog.
    void SelectImageButtonClick(TObject* Sender);
    void FromClipboardButtonClick(TObject* Sender);
    void ToClipboardButtonClick(TObject* Sender);
    void XYEditKeyPress(TObject* Sender, char& Key);
    void CoordinateEditChange(TEdit* edit);
    // The up-down's proposed new value for the coordinate it steps.
    void UpDownChanging(TUpDown* upDown, int newValue);
    void ShowHideImageButtonClick(TObject* Sender);
    void TextMemoChange(TObject* Sender);
    void ScreenshotPageControlChange(TObject* Sender);

    // ---- Help Popup tab ----
    using TLayout = THelpPopupLayout;
    void OpenPopup();
    void SwitchToControl();
    void EditHtmlButtonClick(TObject* Sender);
    void SaveButtonClick(TObject* Sender);
    void PreviewButtonClick(TObject* Sender);
    void SaveImageButtonClick(TObject* Sender);
    void DeletePopupFileButtonClick(TObject* Sender);
    void DeletePopupImageButtonClick(TObject* Sender);

    // ---- Help Page tab ----
    void FillPageList();
    void LoadPageButtonClick(TObject* Sender);
    void SaveMapFileButtonClick(TObject* Sender);
    void AddAreaButtonClick(TObject* Sender);
    void MakeAreaButtonClick(TObject* Sender);
    void RebuildLinkList();
    void ShowLinksButtonClick(TObject* Sender);
    void AreaComboBoxChange(TObject* Sender);
    void RealignAreasButtonClick(TObject* Sender);
    void SaveMapImageButtonClick(TObject* Sender);
    void DeleteMapFileButtonClick(TObject* Sender);
    void DeleteMapImageButtonClick(TObject* Sender);
    void PreviewMapButtonClick(TObject* Sender);
    void EditHelpHTMLButtonClick(TObject* Sender);

    // ---- File formats (byte for byte, CR LF line ends) ----
    static std::string PopupPage(const std::string& title, bool saveMarker, const std::string& imageName,
                                 const std::string& body, TLayout layout);
    static std::string HelpPage(const std::string& title, const std::string& text, const std::string& baseName,
                                const std::string& areas);
    // One map area; withIndent: the five leading blanks of Add Link and Realign.
    static std::string AreaLine(const TSelection& rect, const std::string& title, const std::string& name,
                                bool withIndent);
    // Text for a title or attribute, and back.
    static std::string EscapeHtml(const std::string& text, bool quoteToo);
    static std::string UnescapeHtml(const std::string& text);
    // A literal for a pattern: every character that means something to the expression escaped.
    static std::string QuotePattern(const std::string& text);

    // ---- Help folder ----
    std::string HelpFolder() const;
    // The path of name resolved (links followed) when it lies directly in folder ("" when it does
    // not). name: a full path, or a file name relative to folder.
    std::string Confined(const std::string& folder, const std::string& name) const;
    // A picture from a file: BMP or JPEG only, within MaxPictureSide, whole; false leaves image.
    static bool LoadPicture(const std::string& path, QImage& image);
    // The same from encoded bytes; anyFormat: every format the toolkit reads, not BMP and JPEG only.
    static bool DecodePicture(const QByteArray& bytes, bool anyFormat, QImage& image);
    // The link list's rectangles by item, in list order.
    std::vector<TSelection> LinkRects() const;

    // The work area that placing uses; tests set one (an empty rectangle: the screen's again).
    static void SetWorkAreaForTesting(const QRect& area);

    TControl* HelpControl = nullptr;
    TSelection Selection;
    bool SelectionDrawn = false;
    int DragHandle = 0;
    bool ImageLoaded = false;
    QImage SourceBitmap;
    QImage SelectionBitmap;
    int WidthMargin = 0;
    int HeightMargin = 0;
    int ImageMargin = 0;
    int PanelMargin = 0;
    bool Initialised = false;
    std::string PopupFileName;
    std::string PopupHtml;
    std::string PopupText;
    bool PopupHtmlView = false;
    bool PreviewMode = false;
    std::string PageHtml;
    std::string PageText;
    bool PageHtmlView = false;
    // Marks shown by Mark Links, drawn over the picture.
    std::vector<TSelection> Marks;

    TGroupBox* ImageGroupBox = nullptr;
    TLabel* Label1 = nullptr;
    TEdit* StartYEdit = nullptr;
    TUpDown* StartYUpDown = nullptr;
    TLabel* Label2 = nullptr;
    TEdit* StartXEdit = nullptr;
    TUpDown* StartXUpDown = nullptr;
    TLabel* Label3 = nullptr;
    TEdit* EndYEdit = nullptr;
    TUpDown* EndYUpDown = nullptr;
    TLabel* Label4 = nullptr;
    TEdit* EndXEdit = nullptr;
    TUpDown* EndXUpDown = nullptr;
    TButton* UnselectButton = nullptr;
    TButton* ScreenshotButton = nullptr;
    TButton* SelectImageButton = nullptr;
    TButton* FromClipboardButton = nullptr;
    TButton* ToClipboardButton = nullptr;
    TPanel* ImagePanel = nullptr;
    TScreenShotImage* FormImage = nullptr;
    TPageControl* ScreenshotPageControl = nullptr;
    TTabSheet* PopupSheet = nullptr;
    TTabSheet* PageSheet = nullptr;
    TButton* ShowHideImageButton = nullptr;
    TComboBox* AreaComboBox = nullptr;
    TButton* AddAreaButton = nullptr;
    TButton* ShowLinksButton = nullptr;
    std::unique_ptr<class TOpenDialog> OpenFileDialog;

    TButton* EditHtmlButton = nullptr;
    TButton* PreviewButton = nullptr;
    TButton* SavePopupButton = nullptr;
    TRadioButton* TextBesideImageRadioButton = nullptr;
    TRadioButton* TextAboveImageRadioButton = nullptr;
    TRadioButton* TextBelowImageRadioButton = nullptr;
    TCheckBox* SaveImageCheckBox = nullptr;
    TEdit* PopupFileEdit = nullptr;
    TButton* SaveButton = nullptr;
    TButton* DeletePopupFileButton = nullptr;
    TEdit* ImageFileEdit = nullptr;
    TButton* SaveImageButton = nullptr;
    TButton* DeletePopupImageButton = nullptr;
    TGroupBox* TitleGroupBox = nullptr;
    TEdit* PopupTitleEdit = nullptr;
    TGroupBox* TextGroupBox = nullptr;
    TMemo* PopupTextMemo = nullptr;

    TButton* EditHelpHTMLButton = nullptr;
    TButton* LoadPageButton = nullptr;
    TButton* SavePageButton = nullptr;
    TButton* SaveMapImageButton = nullptr;
    TButton* PreviewMapButton = nullptr;
    TButton* RealignAreasButton = nullptr;
    TButton* MakeAreaButton = nullptr;
    TComboBox* MapFileComboBox = nullptr;
    TButton* SaveMapFileButton = nullptr;
    TButton* DeleteMapFileButton = nullptr;
    TEdit* MapImageFileEdit = nullptr;
    TButton* SaveMapImageButton1 = nullptr;
    TButton* DeleteMapImageButton = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    TEdit* PageTitleEdit = nullptr;
    TGroupBox* GroupBox2 = nullptr;
    TMemo* PageTextMemo = nullptr;

    // The picture shown (the source with Mark Links' marks, or a loaded image).
    const QImage& Picture() const;
    // What the picture's paint shows: the picture with the frame or rubber band when drawn.
    QImage Rendered() const;
    // Whether the picture is shown (ShowHideImageButton's Tag).
    bool ImageShown() const;
    TLayout CheckedLayout() const;

private:
    friend class TScreenShotImage;
    void Report(const std::string& where, const std::string& message);
    // Runs a handler's body: an exception shows no box but leaves one line in the log.
    template <class Body>
    void Handler(const char* where, Body&& body)
    {
        Guarded(where, [this](const std::string& w, const std::string& m) { Report(w, m); }, std::forward<Body>(body));
    }
    void RepaintPicture();
    void BuildControls();
    void BuildPopupTab();
    void BuildPageTab();
    void PlaceControls();
    void AdoptPicture();
    void SetPicture(const QImage& image);
    void SizeToPicture(int width, int height);
    void PlaceWindow();
    QRect WorkArea() const;
    int FittedImageGroupHeight(int pictureHeight) const;
    QSize FittedSize(int width, int height) const;
    QSize FrameExtra() const;
    bool Kiosk() const;
    TUpDown* UpDownOf(TEdit* edit) const;
    int& CoordinateOf(TUpDown* upDown);
    void FollowMouse(int x, int y);
    void ReadPopupPage(const std::string& html, bool loadPicture);
    void ShowPopupViewState();
    void ShowPageViewState();
    void SelectLinkName();
    void AddLinkItem(const std::string& name, const TSelection& rect, bool sorted);
    void ClearLinks();
    bool ShowPagePicture(const std::string& baseName);
    std::string PopupPathFor(const std::string& name) const;
    std::string PopupImagePathFor(const std::string& name) const;
    std::string CurrentName() const;
    bool Ask(const std::string& text, const std::string& caption);
    // Deletes the existing file that the box text names directly in folder; otherwise the warning
    // refusal. A delete that fails shows the error box and leaves a line in the log. True once gone.
    // Removes the temporaries that saves killed before their rename left in the help folders.
    void SweepUnfinishedWrites();
    bool DeleteNamedFile(const char* where, const std::string& boxText, const char* placeholder,
                         const std::string& folder, const char* refusal, const char* caption);
    void Box(const std::string& text, const std::string& caption, bool warning);
    QClipboard* Clipboard() const;

    TCorvaForm* mainForm_;
    TUtility* utility_;
    QImage picture_;
    bool bandDrawn_ = false;  // the rubber band (an unnormalised rectangle) is on the picture
    int savedImagePanelHeight_ = 0;
    int imageGroupHeight_ = 0;
    int pageListSize_ = 0;
    std::vector<std::pair<std::string, TSelection>> links_;
    bool settling_ = false;
};
