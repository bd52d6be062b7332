#pragma once
// Photo uploads (one-time upload addresses, tokens) and the pictures of
// posted photos. Not thread-safe: State serialises every call.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/model.h"

namespace quorvel_sim {

struct StoredPhoto {
    std::string bytes;
    std::string contentType;
    bool withLarge = true;
    std::string conversationKey;  // where it was posted; only its participants see its addresses
    std::string chosenId;         // the attachment id a test asked for; empty: the next free one
};

// The image type of a file from its first bytes; empty when it is no image we take.
std::string sniffImageType(const std::string& bytes);

class PhotoStore {
  public:
    // A new one-time upload id for `uid`.
    std::string newUpload(const std::string& uid);
    // Stores the uploaded files under the upload id (which is then used up) and
    // returns one (photo key, token) pair per file. Throws kNotFound for an
    // unknown or used id, kParam for a file that is no image.
    std::vector<std::pair<std::string, std::string>> acceptUpload(
        const std::string& uploadId, const std::vector<std::string>& files);
    // The photo behind a token of `uid`, which is then used up; throws kNotFound.
    StoredPhoto takeToken(const std::string& uid, const std::string& token);
    // Whether `uid` holds this unused token.
    bool hasToken(const std::string& uid, const std::string& token) const;

    void attach(const std::string& attachmentId, StoredPhoto photo);
    const StoredPhoto* byAttachment(const std::string& attachmentId) const;

    static PhotoResource resource(const std::string& attachmentId, const StoredPhoto& photo);

  private:
    struct Pending {
        std::string uid;
        StoredPhoto photo;
    };

    std::map<std::string, std::string> uploads_;  // upload id -> uid
    std::map<std::string, Pending> tokens_;
    std::map<std::string, StoredPhoto> attached_;
    unsigned long long nextPhotoKey_ = 880000000001ULL;
};

}  // namespace quorvel_sim
