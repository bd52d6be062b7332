// A page form as JSON, for a face that draws it elsewhere (the browser page):
//
//   {"template": 103, "width": 534, "height": 220,
//    "fontPixels": 13, "lineHeightPixels": 16,
//    "controls": [
//      {"kind": "groupbox", "id": -1, "text": "Account",
//       "x": 12, "y": 14, "width": 510, "height": 110,
//       "flags": {"wraps": false, "digitsOnly": false, "number": false, "readOnly": false}},
//      {"kind": "edit", "id": 1001, "text": "", ..., "value": "ann@example.com", "valueSet": true},
//      {"kind": "password", "id": 1002, "text": "", ..., "valueSet": true},
//      ...]}
//
// Kinds: "label", "groupbox", "edit", "password". Positions and sizes are in
// pixels (dialog_pixels.h), for text drawn at fontPixels on lines of
// lineHeightPixels. Edit boxes carry "valueSet"; all but a password carry
// "value" too, cleaned as every outside text is: a password's text never
// leaves the messenger. A face sends back only the boxes the user edited, so
// that the cleaning never changes a stored value.
#pragma once

#include "app/core/page_form_model.h"
#include "host/json.h"

namespace app {

// An object node; read on the page's thread.
JsonNode pageFormJson(const PageFormModel& form);

}  // namespace app
