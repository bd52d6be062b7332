// The browser face's photos, both ways:
//   GET  /api/photo/:event           the received photo's picture, once saved
//                                    in the profile's downloads folder (in
//                                    this session or an earlier one): 404
//                                    for anything else (not a received photo,
//                                    not saved, a file that resolves outside
//                                    that folder), 415 when it is no picture
//   POST /api/photo/:event/download  starts saving it as "download #<n>" does
//                                    ({saved}: true when it is there already);
//                                    the progress follows as transfer events
//   GET  /api/photo/:event/link      {link}: the service's address of it
//   POST /api/photo                  multipart {contact, file}: sends the
//                                    image as "sendphoto" does ({transfer,
//                                    fileName}; a refusal: 422 {error})
//
// An upload is written to a private file (0600 in a folder of its own, 0700)
// under the uploads folder and handed to the core; the file is removed once
// its send ends, unless the outbox keeps the photo to send it again (the
// outbox's later send of it removes it then, and so does a discard of that
// entry in either face).
//
// Thread safety: any thread; core events arrive on any thread.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "app/core/core_events.h"
#include "app/web/web_actions.h"
#include "runtime/web/local_web_server.h"

namespace app::web {

class PhotoApi {
  public:
    PhotoApi(CoreEvents& events, WebActions& actions, std::filesystem::path downloads,
             std::filesystem::path uploads);
    PhotoApi(const PhotoApi&) = delete;
    PhotoApi& operator=(const PhotoApi&) = delete;

    // Adds the routes above.
    void route(runtime::web::LocalWebServer& server);

    runtime::web::WebResponse picture(const runtime::web::WebRequest& request);
    runtime::web::WebResponse download(const runtime::web::WebRequest& request);
    runtime::web::WebResponse link(const runtime::web::WebRequest& request);
    runtime::web::WebResponse upload(const runtime::web::WebRequest& request);

  private:
    void onEvent(const CoreEvent& event);

    WebActions& actions_;
    const std::filesystem::path downloads_;
    const std::filesystem::path uploads_;
    std::mutex mutex_;
    // Uploads being handed over now, and why the core refused one while it
    // was (a refusal is told before the send returns).
    std::map<std::filesystem::path, std::string> handingOver_;  // under mutex_
    CoreEvents::Subscription subscription_;                     // last: ended first
};

}  // namespace app::web
