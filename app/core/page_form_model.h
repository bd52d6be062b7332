// A dialog page as any face shows it: the controls of the plug-in's template
// in template order, where they are (in dialog units and in pixels), what
// they say, what they take and what they hold, over the live page object.
//
// The values are the page's own: its control objects loaded them through
// their links (settings, account options) when the page was created, typing
// goes through the control objects with their input rules, and apply saves
// through the same links and asks the page (ApplySettings). The terminal form
// and the browser page both work through this, so both take the same values,
// refuse the same texts with the same reasons and save the same way.
//
// Threads: a page and its control objects belong to one thread, the one that
// opened the model; read and change the model on that thread only. setValue,
// apply and cancel refuse on any other and change nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/core/dialog_pixels.h"
#include "host/dialogs.h"

namespace app {

enum class FormControlKind {
    Label,         // static text
    GroupBox,      // a frame with a caption around other controls
    Edit,          // a one-line text box
    PasswordEdit,  // a text box whose text is never shown
};

struct FormControl {
    FormControlKind kind = FormControlKind::Label;
    int id = kNoControlId;  // kNoControlId for labels and group boxes
    // The template's text (labels, captions), translated and cleaned for
    // one line; empty for edit boxes.
    std::string text;
    DialogRect units;         // as the template gives it
    DialogRect pixels;        // dialog_pixels.h
    bool wraps = false;       // a label whose text wraps onto several lines
    bool digitsOnly = false;  // takes the digits 0 to 9 only
    bool number = false;      // saved as a 32-bit number: takes a whole number only
    bool readOnly = false;    // an edit box the page keeps no control object for
    // An edit box's text as loaded or typed, exactly (faces clean it before
    // they show it); always empty for a password, whose text the model never
    // copies.
    std::wstring value;
    bool valueSet = false;  // the box holds text (all a face learns of a password)

    bool isEdit() const {
        return kind == FormControlKind::Edit || kind == FormControlKind::PasswordEdit;
    }
};

// What became of a text typed into a box.
enum class FieldInput {
    Accepted,
    NotDigits,     // a digits-only box
    NotANumber,    // a box saved as a 32-bit number
    NotOnThePage,  // no box of that id on the page
    ReadOnly,      // the box cannot be edited
    Closed,        // the page was cancelled
    WrongThread,   // called from a thread the page does not belong to
};

// Why a text was not taken, in words for the user; empty for Accepted.
std::string refusalReason(FieldInput result);

enum class FormApply {
    Applied,      // saved through the links and accepted by the page
    Refused,      // saved, but the page's ApplySettings said no: the page stays open
    Closed,       // the page was cancelled; nothing saved
    WrongThread,  // nothing saved
};

class PageFormModel {
  public:
    // The model of a created page (CDlgBase::Create); nothing when the page
    // has no template to show. The page must outlive the model.
    static std::optional<PageFormModel> open(CDlgBase& page);

    int templateId() const { return templateId_; }
    DialogRect units() const { return units_; }  // the page's size, at 0, 0
    DialogRect pixels() const { return toPixels(units_); }

    // In template order; controls of kinds the model does not know are left out.
    const std::vector<FormControl>& controls() const { return controls_; }
    // The edit box of this id, or nullptr.
    const FormControl* edit(int controlId) const;

    // The user's typing into a box: replaces its text (an empty text empties
    // it) under the box's input rules; a refused text changes nothing.
    FieldInput setValue(int controlId, std::wstring_view text);
    // Saves what was typed since the page was loaded or last applied and asks
    // the page whether it takes it.
    FormApply apply();
    // Gives the page up: nothing typed is saved, later changes and applies
    // are refused. The face then drops the page. False on another thread,
    // where nothing changes.
    bool cancel();
    bool isClosed() const { return closed_; }

  private:
    explicit PageFormModel(CDlgBase& page);
    bool onOwnThread() const { return std::this_thread::get_id() == owner_; }

    CDlgBase* page_;
    std::thread::id owner_;
    int templateId_ = 0;
    DialogRect units_;
    std::vector<FormControl> controls_;
    std::vector<CCtrlEdit*> boxes_;  // per control: its control object, or nullptr
    bool closed_ = false;
};

}  // namespace app
