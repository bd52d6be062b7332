/*
 * Builds the JSON object for a page form: the template id, the page size in pixels, the font
 * metrics and a "controls" array with one object per control, in the model's order. Small helpers
 * attach a member name to each value. controlJson writes the kind, id, text, pixel rectangle and a
 * nested "flags" object for every control, and adds the value data for edit boxes only.
 */
#include "app/core/page_form_json.h"

#include <string>
#include <string_view>

#include "app/core/display_text.h"
#include "app/core/json_values.h"

namespace app {
namespace {

JsonNode named(JsonNode node, std::string_view name) {
    node.setName(name);
    return node;
}

JsonNode number(std::string_view name, int value) {
    return named(jsonNumber(value), name);
}

JsonNode boolean(std::string_view name, bool value) {
    return named(jsonBool(value), name);
}

JsonNode text(std::string_view name, std::string_view value) {
    return named(JsonNode::makeString(value), name);
}

std::string_view kindName(FormControlKind kind) {
    switch (kind) {
        case FormControlKind::Label:
            return "label";
        case FormControlKind::GroupBox:
            return "groupbox";
        case FormControlKind::Edit:
            return "edit";
        case FormControlKind::PasswordEdit:
            return "password";
    }
    // Reached only for a value outside the enum, which is then shown as a plain label.
    return "label";
}

JsonNode controlJson(const FormControl& control) {
    JsonNode object = JsonNode::makeObject();
    object.append(text("kind", kindName(control.kind)));
    object.append(number("id", control.id));
    object.append(text("text", control.text));
    object.append(number("x", control.pixels.x));
    object.append(number("y", control.pixels.y));
    object.append(number("width", control.pixels.width));
    object.append(number("height", control.pixels.height));
    JsonNode flags = JsonNode::makeObject();
    flags.setName("flags");
    flags.append(boolean("wraps", control.wraps));
    flags.append(boolean("digitsOnly", control.digitsOnly));
    flags.append(boolean("number", control.number));
    flags.append(boolean("readOnly", control.readOnly));
    object.append(flags);
    // A password box gets "valueSet" but never "value"; other edit boxes have their text cleaned
    // through displayText before it is sent.
    if (control.isEdit()) {
        if (control.kind != FormControlKind::PasswordEdit)
            object.append(text("value", displayText(control.value)));
        object.append(boolean("valueSet", control.valueSet));
    }
    return object;
}

}  // namespace

JsonNode pageFormJson(const PageFormModel& form) {
    const DialogRect size = form.pixels();
    JsonNode page = JsonNode::makeObject();
    page.append(number("template", form.templateId()));
    page.append(number("width", size.width));
    page.append(number("height", size.height));
    // The font metrics are the same constants for every page, whatever its template.
    page.append(number("fontPixels", kPageFontPixels));
    page.append(number("lineHeightPixels", kPageLineHeightPixels));
    JsonNode controls = JsonNode::makeArray();
    controls.setName("controls");
    for (const FormControl& control : form.controls())
        controls.append(controlJson(control));
    page.append(controls);
    return page;
}

}  // namespace app
