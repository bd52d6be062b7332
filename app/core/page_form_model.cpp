/*
 * Builds a form model from a created dialog page and routes typing and applying back through the
 * page's own control objects. The constructor walks the template once and keeps only the kinds
 * that kindOf maps. For each kept control it stores a FormControl and, at the same index in
 * boxes_, the page's edit object or nullptr; setValue relies on this parallel indexing. setValue,
 * apply and cancel check the owning thread first, and setValue and apply then check whether the
 * page was closed.
 */
#include "app/core/page_form_model.h"

#include <utility>

#include "app/core/display_text.h"
#include "host/ui.h"

namespace app {
namespace {

// A page's texts come from the plug-in and its translations: shown clean.
std::string shownText(const CDlgBase& page, const std::wstring& text) {
    // Without a plug-in there is nothing to translate through, so the template text is only
    // cleaned.
    if (!page.GetPlugin())
        return displayText(text);
    return displayText(translateText(*page.GetPlugin(), text));
}

std::optional<FormControlKind> kindOf(const DialogControl& control) {
    switch (control.kind) {
        case DialogControlKind::Static:
            return FormControlKind::Label;
        case DialogControlKind::GroupBox:
            return FormControlKind::GroupBox;
        case DialogControlKind::Edit:
            // The password style bit alone separates the two edit kinds.
            return (control.style & ctlstyle::kPassword) != 0 ? FormControlKind::PasswordEdit
                                                              : FormControlKind::Edit;
    }
    // The constructor skips controls that get no kind here, so they appear nowhere in the model.
    return std::nullopt;  // a kind this messenger cannot draw
}

// Reads the box's current text into the control: a password only as set or not.
void readValue(FormControl& control, const CCtrlEdit& box) {
    // valueSet comes from the box's text before that text is dropped, so a password reports only
    // whether it is empty.
    std::wstring text = box.GetText();
    control.valueSet = !text.empty();
    if (control.kind == FormControlKind::PasswordEdit)
        control.value.clear();
    else
        control.value = std::move(text);
}

FieldInput fromEditInput(EditInput result) {
    switch (result) {
        case EditInput::Accepted:
            return FieldInput::Accepted;
        case EditInput::NotDigits:
            return FieldInput::NotDigits;
        case EditInput::NotANumber:
            return FieldInput::NotANumber;
        // A box with no window is treated as not being on the page.
        case EditInput::NoWindow:
            break;
    }
    return FieldInput::NotOnThePage;
}

}  // namespace

std::string refusalReason(FieldInput result) {
    switch (result) {
        case FieldInput::Accepted:
            break;
        case FieldInput::NotDigits:
            return "this field takes digits only";
        case FieldInput::NotANumber:
            return "this field takes a whole number (up to 2147483647)";
        case FieldInput::NotOnThePage:
            return "this field is not on the page";
        case FieldInput::ReadOnly:
            return "this field cannot be edited";
        case FieldInput::Closed:
            return "the page was closed";
        case FieldInput::WrongThread:
            return "the page belongs to another thread";
    }
    return {};
}

std::optional<PageFormModel> PageFormModel::open(CDlgBase& page) {
    // The constructor dereferences the template, so a page without one must stop here.
    if (!page.GetTemplate())
        return std::nullopt;
    return PageFormModel(page);
}

// The thread that opens the model becomes its owner; later changes are refused on every other
// thread.
PageFormModel::PageFormModel(CDlgBase& page) : page_(&page), owner_(std::this_thread::get_id()) {
    const DialogTemplate& layout = *page.GetTemplate();
    templateId_ = layout.id;
    units_ = {0, 0, layout.width, layout.height};
    for (const DialogControl& entry : layout.controls) {
        std::optional<FormControlKind> kind = kindOf(entry);
        if (!kind)
            continue;
        FormControl control;
        control.kind = *kind;
        control.id = entry.id;
        control.units = {entry.x, entry.y, entry.width, entry.height};
        control.pixels = toPixels(control.units);
        control.wraps = (entry.style & ctlstyle::kWrap) != 0;
        control.digitsOnly = (entry.style & ctlstyle::kDigitsOnly) != 0;
        CCtrlEdit* box = nullptr;
        if (control.isEdit()) {
            // A missing control, or one that is not a CCtrlEdit, leaves the box read-only with an
            // empty value and valueSet false.
            box = dynamic_cast<CCtrlEdit*>(page.FindControl(entry.id));
            control.readOnly = box == nullptr;
            if (box) {
                // The box takes only whole numbers when its link exists and says it is a number.
                control.number = box->GetLink() && box->GetLink()->isNumber();
                readValue(control, *box);
            }
        } else {
            control.text = shownText(page, entry.text);
        }
        controls_.push_back(std::move(control));
        boxes_.push_back(box);
    }
}

// A linear search that returns the first edit box with this id; labels share kNoControlId and are
// never matched.
const FormControl* PageFormModel::edit(int controlId) const {
    for (const FormControl& control : controls_) {
        if (control.isEdit() && control.id == controlId)
            return &control;
    }
    return nullptr;
}

FieldInput PageFormModel::setValue(int controlId, std::wstring_view text) {
    if (!onOwnThread())
        return FieldInput::WrongThread;
    if (closed_)
        return FieldInput::Closed;
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        FormControl& control = controls_[i];
        if (!control.isEdit() || control.id != controlId)
            continue;
        // The index i also picks the control object from boxes_, which the constructor filled in
        // step with controls_.
        if (!boxes_[i])
            return FieldInput::ReadOnly;
        FieldInput result = fromEditInput(boxes_[i]->SetUserText(text));
        // Only an accepted text is read back, and it is read from the box rather than from `text`,
        // so the model holds what the box holds.
        if (result == FieldInput::Accepted)
            readValue(control, *boxes_[i]);
        return result;
    }
    return FieldInput::NotOnThePage;
}

FormApply PageFormModel::apply() {
    if (!onOwnThread())
        return FormApply::WrongThread;
    if (closed_)
        return FormApply::Closed;
    // A refusal leaves the page open, so further setValue and apply calls still work.
    return page_->Apply() ? FormApply::Applied : FormApply::Refused;
}

bool PageFormModel::cancel() {
    if (!onOwnThread())
        return false;
    // Only the flag is set; the page object itself is not touched.
    closed_ = true;
    return true;
}

}  // namespace app
