/*
 * Keeps photo uploads in three stages, each a map keyed by a generated string: a one-time upload
 * id owned by a uid, then one token per accepted file owned by that same uid, then the photo
 * stored under an attachment id. sniffImageType decides from the leading bytes alone whether a
 * file counts as an image; State uses it too when it posts photos directly. No member locks; State
 * calls them while holding its own mutex.
 */
#include "sim/photos.h"

#include "sim/codec.h"
#include "sim/error.h"
#include "sim/hosts.h"

namespace quorvel_sim {

std::string sniffImageType(const std::string& bytes) {
    // True when `magic` fits inside the bytes starting at offset `at` and matches there; a file
    // shorter than the signature never matches, and nothing past its end is read.
    auto startsWith = [&](std::string_view magic, std::size_t at = 0) {
        return bytes.size() >= at + magic.size() && bytes.compare(at, magic.size(), magic) == 0;
    };
    if (startsWith("\xFF\xD8\xFF")) {
        return "image/jpeg";
    }
    if (startsWith("\x89PNG\r\n\x1A\n")) {
        return "image/png";
    }
    if (startsWith("GIF87a") || startsWith("GIF89a")) {
        return "image/gif";
    }
    // The two-letter signature is not enough on its own: the file must also be longer than 26
    // bytes, so a 20-byte file starting with those letters gets an empty type.
    if (startsWith("BM") && bytes.size() > 26) {
        return "image/bmp";
    }
    if (startsWith("RIFF") && startsWith("WEBP", 8)) {
        return "image/webp";
    }
    return {};
}

std::string PhotoStore::newUpload(const std::string& uid) {
    std::string id = randomHex(12);
    uploads_[id] = uid;
    return id;
}

std::vector<std::pair<std::string, std::string>> PhotoStore::acceptUpload(
    const std::string& uploadId, const std::vector<std::string>& files) {
    auto it = uploads_.find(uploadId);
    if (it == uploads_.end()) {
        throw ServiceError(errc::kNotFound, "NOT_FOUND : upload address unknown or used");
    }
    std::vector<StoredPhoto> photos;
    // Every file is checked before the upload id is erased, so one non-image rejects the whole
    // batch and leaves the id usable for a retry; an empty file list still uses up the id and
    // returns no pairs.
    for (const auto& file : files) {
        std::string type = sniffImageType(file);
        if (type.empty()) {
            throw ServiceError(errc::kParam, "PARAM : the uploaded file is no image");
        }
        photos.push_back(StoredPhoto{file, type, true, {}, {}});
    }
    std::string uid = it->second;
    uploads_.erase(it);
    std::vector<std::pair<std::string, std::string>> result;
    for (auto& photo : photos) {
        // Keys count up from nextPhotoKey_ as decimal text, 880000000001 then 880000000002, and
        // are never reused.
        std::string key = std::to_string(nextPhotoKey_++);
        std::string token = "pt-" + randomHex(20);
        tokens_[token] = Pending{uid, std::move(photo)};
        result.emplace_back(key, token);
    }
    return result;
}

bool PhotoStore::hasToken(const std::string& uid, const std::string& token) const {
    auto it = tokens_.find(token);
    return it != tokens_.end() && it->second.uid == uid;
}

StoredPhoto PhotoStore::takeToken(const std::string& uid, const std::string& token) {
    auto it = tokens_.find(token);
    if (it == tokens_.end() || it->second.uid != uid) {
        throw ServiceError(errc::kNotFound, "NOT_FOUND : photo token unknown or used");
    }
    StoredPhoto photo = std::move(it->second.photo);
    tokens_.erase(it);
    return photo;
}

void PhotoStore::attach(const std::string& attachmentId, StoredPhoto photo) {
    attached_[attachmentId] = std::move(photo);
}

const StoredPhoto* PhotoStore::byAttachment(const std::string& attachmentId) const {
    auto it = attached_.find(attachmentId);
    return it == attached_.end() ? nullptr : &it->second;
}

PhotoResource PhotoStore::resource(const std::string& attachmentId, const StoredPhoto& photo) {
    // The small size is offered over plain http, as the service's older picture
    // servers do; clients are expected to switch to https themselves.
    std::string path = std::string(kPicturesHost) + "/getImage?photoId=" + attachmentId;
    PhotoResource resource;
    resource.id = attachmentId;
    resource.smallUrl = "http://" + path + "&type=640x480";
    if (photo.withLarge) {
        resource.largeUrl = "https://" + path + "&type=1024max";
    }
    return resource;
}

}  // namespace quorvel_sim
