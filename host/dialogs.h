// The host's dialog framework, headless.
//
// A dialog is an object built on a template: a table of controls (kind, id,
// text, position, size, style) that the plug-in registers as data and that
// the host's front end reads to render the page. The plug-in makes control
// objects for the ids it cares about and attaches data links to them; the
// framework loads every linked control when the window is created and, when
// the user applies the page, saves the controls the user changed and then
// calls ApplySettings.
//
// Threads: a dialog and its controls belong to the host's user-interface
// thread. The template store is safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/option.h"
#include "host/types.h"

class CMPluginBase;
class PROTO_INTERFACE;

// ---------------------------------------------------------------------------
// Templates as data. Positions and sizes are in dialog units.

enum class DialogControlKind : int { Static = 1, Edit = 2, GroupBox = 3 };

// The id of controls nobody addresses (labels, group boxes).
inline constexpr int kNoControlId = -1;

// Control styles (bit flags).
namespace ctlstyle {
inline constexpr uint32_t kLeft = 0x1;          // text left-aligned
inline constexpr uint32_t kWrap = 0x2;          // text wraps onto several lines
inline constexpr uint32_t kBorder = 0x4;        // framed
inline constexpr uint32_t kTabStop = 0x8;       // the tab key stops here
inline constexpr uint32_t kAutoHScroll = 0x10;  // scrolls horizontally while typing
inline constexpr uint32_t kPassword = 0x20;     // shows password characters, never the text
inline constexpr uint32_t kDigitsOnly = 0x40;   // accepts digits only
}  // namespace ctlstyle

// Dialog styles (bit flags).
namespace dlgstyle {
inline constexpr uint32_t kChild = 0x1;          // a page inside another window, no border
inline constexpr uint32_t kControlParent = 0x2;  // the tab key moves into its controls
}  // namespace dlgstyle

struct DialogControl {
    DialogControlKind kind = DialogControlKind::Static;
    int id = kNoControlId;
    std::wstring text;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    uint32_t style = 0;
    friend bool operator==(const DialogControl&, const DialogControl&) = default;
};

struct DialogTemplate {
    int id = 0;
    int width = 0;
    int height = 0;
    uint32_t style = 0;
    std::wstring fontName;
    int fontPoints = 0;
    std::vector<DialogControl> controls;  // in tab order

    // The control with this id, or nullptr (never for kNoControlId).
    const DialogControl* findControl(int controlId) const;
};

// The template store: each plug-in's templates, by id.
void registerDialogTemplate(const CMPluginBase& owner, DialogTemplate dialogTemplate);
void unregisterDialogTemplates(const CMPluginBase& owner);
std::optional<DialogTemplate> findDialogTemplate(const CMPluginBase& owner, int templateId);

// Keeps a plug-in's templates registered while it lives: a plug-in holds one
// as a static object, so the templates come and go with its library.
class DialogTemplateRegistration {
  public:
    DialogTemplateRegistration(const CMPluginBase& owner, std::vector<DialogTemplate> templates);
    ~DialogTemplateRegistration();
    DialogTemplateRegistration(const DialogTemplateRegistration&) = delete;
    DialogTemplateRegistration& operator=(const DialogTemplateRegistration&) = delete;

  private:
    const CMPluginBase& owner_;
};

// ---------------------------------------------------------------------------
// Data links: where a control's value comes from and goes to.

// Link data type codes.
inline constexpr uint8_t kLinkInt32 = 4;
inline constexpr uint8_t kLinkWideText = 252;
inline constexpr uint8_t kLinkText = 255;  // narrow UTF-8 text

class CDataLink {
  public:
    explicit CDataLink(uint8_t dataType) : dataType_(dataType) {}
    virtual ~CDataLink();
    CDataLink(const CDataLink&) = delete;
    CDataLink& operator=(const CDataLink&) = delete;

    // The base reads 0 and no text and writes nothing.
    virtual int32_t readAsNumber();
    virtual void writeAsNumber(int32_t value);
    virtual std::optional<std::wstring> readAsText();
    virtual void writeAsText(std::wstring_view value);

    uint8_t dataType() const { return dataType_; }
    bool isNumber() const { return dataType_ == kLinkInt32; }

  private:
    uint8_t dataType_;
};

// A link to an account option (host/option.h); the option must outlive it.
template <class T>
class CMOptionLink;

template <>
class CMOptionLink<int32_t> final : public CDataLink {
  public:
    explicit CMOptionLink(CMOption<int32_t>& option) : CDataLink(kLinkInt32), option_(&option) {}

    int32_t readAsNumber() override { return option_->read(); }
    void writeAsNumber(int32_t value) override { option_->write(value); }

    CMOption<int32_t>* option() const { return option_; }

  private:
    CMOption<int32_t>* option_;
};

template <>
class CMOptionLink<std::wstring> final : public CDataLink {
  public:
    explicit CMOptionLink(CMOption<std::wstring>& option)
        : CDataLink(kLinkWideText), option_(&option) {}

    // Reading replaces the option's cached copy (the default when absent).
    std::optional<std::wstring> readAsText() override { return option_->read(); }
    void writeAsText(std::wstring_view value) override { option_->write(value); }

    CMOption<std::wstring>* option() const { return option_; }

  private:
    CMOption<std::wstring>* option_;
};

// A link to the setting (contact 0, module, key), typed by dataType:
// kLinkInt32, kLinkWideText or kLinkText.
class CSettingLink final : public CDataLink {
  public:
    CSettingLink(std::string_view module, std::string_view key, uint8_t dataType,
                 std::wstring defaultText, int32_t defaultNumber = 0);

    int32_t readAsNumber() override;
    void writeAsNumber(int32_t value) override;
    std::optional<std::wstring> readAsText() override;
    void writeAsText(std::wstring_view value) override;

    const std::string& module() const { return module_; }
    const std::string& key() const { return key_; }

  private:
    std::string module_;
    std::string key_;
    std::wstring defaultText_;
    int32_t defaultNumber_;
};

// ---------------------------------------------------------------------------
// Dialogs and controls.

class CCtrlBase;

class CDlgBase {
  public:
    CDlgBase(const CMPluginBase& plugin, int templateId);
    // A page without a template: it has no window and nothing to render.
    CDlgBase() = default;
    virtual ~CDlgBase();
    CDlgBase(const CDlgBase&) = delete;
    CDlgBase& operator=(const CDlgBase&) = delete;

    // Called when the user applies the page, after the changed controls were
    // saved through their links. False keeps the page open.
    virtual bool ApplySettings();
    // Called once the window exists and the linked controls are loaded.
    virtual bool OnInitDialog();

    // --- The host's window operations (its front end calls these). ---

    void SetParent(HostWindow parent) { parent_ = parent; }
    HostWindow GetParent() const { return parent_; }
    // Builds the window from the template: each control learns its entry and
    // style, linked controls are loaded, OnInitDialog runs. The window, or
    // nullptr when the template is unknown. Creating twice gives the same window.
    HostWindow Create();
    bool IsCreated() const { return created_; }
    void Show(int command) { showCommand_ = command; }
    int GetShowCommand() const { return showCommand_; }
    // Saves what the user changed, calls ApplySettings, and starts a fresh
    // round of change marks. False when the page is not created or refused.
    bool Apply();

    int GetTemplateId() const { return templateId_; }
    // The plug-in whose templates the page uses; nullptr for a page without one.
    const CMPluginBase* GetPlugin() const { return plugin_; }
    // The template, once created.
    const DialogTemplate* GetTemplate() const { return template_ ? &*template_ : nullptr; }
    // The control objects the dialog made, in making order.
    const std::vector<CCtrlBase*>& GetControls() const { return controls_; }
    CCtrlBase* FindControl(int controlId) const;

  private:
    friend class CCtrlBase;
    void attach(CCtrlBase* control) { controls_.push_back(control); }
    void detach(CCtrlBase* control);

    const CMPluginBase* plugin_ = nullptr;
    int templateId_ = 0;
    HostWindow parent_ = nullptr;
    std::optional<DialogTemplate> template_;
    bool created_ = false;
    int showCommand_ = 0;
    std::vector<CCtrlBase*> controls_;
};

// A control object: lives inside its dialog object and refers to a control of
// the template by id. A control object whose id the template lacks has no
// window: it shows nothing and loads and saves nothing.
class CCtrlBase {
  public:
    CCtrlBase(CDlgBase* dialog, int controlId);
    virtual ~CCtrlBase();
    CCtrlBase(const CCtrlBase&) = delete;
    CCtrlBase& operator=(const CCtrlBase&) = delete;

    int GetCtrlId() const { return controlId_; }
    CDlgBase* GetDialog() const { return dialog_; }
    bool HasWindow() const { return entry_ != nullptr; }
    const DialogControl* GetEntry() const { return entry_; }

    // The link attached to this control (owned by it), or nullptr.
    CDataLink* GetLink() const { return link_.get(); }
    void SetLink(std::unique_ptr<CDataLink> link) { link_ = std::move(link); }

  protected:
    friend class CDlgBase;
    // The framework's steps; entry is null when the template lacks the control.
    virtual void OnCreate(const DialogControl* entry) { entry_ = entry; }
    virtual void OnLoad() {}
    virtual void OnSave() {}
    virtual void OnApplied() {}

  private:
    CDlgBase* dialog_;
    int controlId_;
    const DialogControl* entry_ = nullptr;
    std::unique_ptr<CDataLink> link_;
};

// Why the user's text was not taken.
enum class EditInput { Accepted, NoWindow, NotDigits, NotANumber };

class CCtrlEdit : public CCtrlBase {
  public:
    CCtrlEdit(CDlgBase* dialog, int controlId) : CCtrlBase(dialog, controlId) {}

    std::wstring GetText() const { return text_; }
    // Sets the text as the program; not a change by the user.
    void SetText(std::wstring_view text) { text_ = text; }
    // The user's typing: replaces the text and marks the control changed.
    // A digits-only control takes digits only; a control linked to a number
    // takes a decimal number of 32 bits only. Rejected text changes nothing.
    EditInput SetUserText(std::wstring_view text);
    // True when the user changed the text since the page was loaded or applied.
    bool IsChanged() const { return changed_; }

    uint32_t GetStyle() const;
    bool IsPassword() const { return (GetStyle() & ctlstyle::kPassword) != 0; }
    bool IsDigitsOnly() const { return (GetStyle() & ctlstyle::kDigitsOnly) != 0; }

  protected:
    void OnLoad() override;
    void OnSave() override;
    void OnApplied() override { changed_ = false; }

  private:
    std::wstring text_;
    bool changed_ = false;
};

// A dialog of one protocol account. Setting links made here bind to the
// account's module.
class CProtoIntDlgBase : public CDlgBase {
  public:
    CProtoIntDlgBase(const CMPluginBase& plugin, PROTO_INTERFACE* proto, int templateId);
    ~CProtoIntDlgBase() override;

    PROTO_INTERFACE* GetProtoInterface() const { return protoInterface_; }

    // Attaches a link to the option (the control owns the link).
    void CreateLink(CCtrlBase& control, CMOption<int32_t>& option);
    void CreateLink(CCtrlBase& control, CMOption<std::wstring>& option);
    // Binds the control to the account setting by name: narrow UTF-8 text,
    // wide text or a 32-bit number, by the type of the default.
    void CreateLink(CCtrlBase& control, const char* key, const char* def);
    void CreateLink(CCtrlBase& control, const char* key, const wchar_t* def);
    void CreateLink(CCtrlBase& control, const char* key, int32_t def);

  private:
    PROTO_INTERFACE* protoInterface_;
};

template <class T>
class CProtoDlgBase : public CProtoIntDlgBase {
  public:
    CProtoDlgBase(const CMPluginBase& plugin, T* proto, int templateId)
        : CProtoIntDlgBase(plugin, proto, templateId), proto_(proto) {}

    T* GetProto() const { return proto_; }

  private:
    T* proto_;
};
