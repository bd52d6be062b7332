// What happens in the messenger, told to its faces (the terminal, a browser
// page) as one typed event each, so that every face shows the same state
// and none of them keeps it: the core decides, a face only shows.
//
// Any number of faces subscribe; each gets every event, in the order it was
// published on the publishing thread. Events come on any thread (an
// account's, the scheduler's, the command loop's).
//
// Thread safety: subscribe, publish and the end of a subscription may be
// called from any thread. A listener may end its own subscription (or
// another's) while it runs. Ending a subscription from another thread waits
// for a call of that listener in progress, and no call follows, so once it
// returns the listener's captures may be destroyed. Calls of one listener
// are serialised.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "app/core/contact_directory.h"
#include "host/history.h"
#include "host/types.h"

namespace app {

// A message or photo went into the history (from the service, or one the
// user sent); own messages are matched with their sends first.
struct MessageStored {
    StoredEvent event;
};

// An account's status changed (`status`; offline: `reason` says why it
// dropped, empty when the user asked or nobody knows), its login failed
// (`reason`, in words), or the friends list its login brings was read.
struct AccountStatus {
    enum class Kind { Status, LoginFailed, FriendsListed };
    std::string module;
    Kind kind = Kind::Status;
    int status = 0;
    std::string reason;
    std::size_t friends = 0;        // FriendsListed: friends on the list
    std::size_t friendsOnline = 0;  // of them online
};

// A contact was added (told at its first name or status), renamed, went
// online or offline, or was removed. Rooms: RoomChanged.
struct ContactChanged {
    enum class Change { Added, Renamed, Presence, Removed };
    ContactView contact;  // as it is now; Removed: as it was last told
    Change change = Change::Added;
};

// A chat room went online or offline, got a new title, or someone joined it
// after it was first online in this run (the members a room starts with are
// not told one by one).
struct RoomChanged {
    enum class Change { Online, Offline, Renamed, MemberJoined };
    std::string module;
    MCONTACT room = 0;
    Change change = Change::Online;
    std::string title;   // the room's title (Renamed: its new one), cleaned for display
    std::string member;  // MemberJoined: who, cleaned for display
};

// The outcome of a text sent to a contact or a room.
struct SendOutcome {
    enum class Result { Sent, Failed };
    std::string module;
    MCONTACT contact = 0;
    std::string to;  // the contact's name or the room's title
    bool room = false;
    Result result = Result::Sent;
    std::string reason;  // why it failed, as the service or the plug-in said (not cleaned)
    std::string note;    // the words that end the line: what became of it (outbox, history)
};

// An outbox entry left the outbox.
struct OutboxEntryLeft {
    enum class Why {
        Sent,             // it was sent again and the service took it
        ArrivedAfterAll,  // its send got no answer, yet the service has it
        Discarded,        // the person dropped it (in any face): it is not sent
    };
    std::string module;
    int number = 0;
    Why why = Why::Sent;
};

// An account came online with an outbox to send after its first poll round.
struct OutboxWaitsForRound {
    std::string module;
    std::size_t entries = 0;
    int mayHaveIt = 0;  // an entry the round shows the service may have already; 0: none
};

// What the reconnector plans for an account that dropped (reconnect.h).
struct ReconnectPlanned {
    enum class Plan {
        RetryIn,       // a retry after `delay`
        Cancelled,     // the user went offline; the waiting retry is off
        SessionEnded,  // the last session has ended; online at once
        LoginRefused,  // no retry: the login was refused
    };
    std::string module;
    Plan plan = Plan::RetryIn;
    std::chrono::milliseconds delay{0};
};

// A download of a received photo or a photo being sent (transfers.h).
struct TransferProgress {
    enum class Kind { Download, Offer };
    enum class Stage {
        Started,   // download: saving to `file`; offer: handed to the service
        Running,   // download: `bytes` of `expected` (below 1: not known)
        Uploaded,  // offer: the upload is done, the post follows
        Done,      // download: saved as `file`; offer: sent (`photo`: its history event)
        Failed,    // `reason` says why; `note`: what became of it (offer: the outbox)
                   // (download: empty without a word from the service)
    };
    int id = 0;  // tells transfers apart while they run
    Kind kind = Kind::Download;
    Stage stage = Stage::Started;
    std::string label;  // "[Q1] photo #12" or "[Q1] photo x.jpg to Elliot Reyes"
    MEVENT photo = 0;   // download: the received photo
    std::filesystem::path file;
    uint64_t bytes = 0;
    int64_t expected = -1;
    bool cancelled = false;      // download failed because it was cancelled
    bool openWhenSaved = false;  // download: the user asked to open it once saved
    std::string reason;          // cleaned for display already (display_text.h)
    std::string note;
};

// A question for the user (questions.h): every face shows it, the first
// answer counts. An account's confirmation of its login, "open the photo?".
struct QuestionAsked {
    enum class Kind { YesNo };
    int id = 0;        // what answer() and QuestionWithdrawn name it by
    std::string text;  // cleaned for display already; ends with its "?"
    Kind kind = Kind::YesNo;
    bool defaultAnswer = false;  // the answer when no face can give one
};

// A question is no longer asked: a face answered it (another face shows it
// no more), or it got its default (the last face left, or the messenger stops).
struct QuestionWithdrawn {
    enum class Why { Answered, Default };
    int id = 0;
    bool answer = false;
    Why why = Why::Answered;
};

// A message box that asks nothing: a notice for the user, from an account
// (its box carries the account's name) or from elsewhere. Every face shows
// it once; nobody answers it. Boxes held back for the length of a call
// (held_message_boxes.h) are not told.
struct UserNotice {
    std::string module;   // the account whose box it is; empty for another
    std::string caption;  // another box's title, cleaned for display; may be empty
    std::string text;     // cleaned for display; may hold line breaks
};

// An account was added or removed (with its contacts, history and
// settings). The face it was asked at has told its person already; the
// others show it. Nobody: the messenger made it by itself (the demo's).
struct AccountListChanged {
    enum class Change { Added, Removed };
    enum class AskedAt { Nobody, Terminal, Page };
    std::string module;
    Change change = Change::Added;
    std::string name;  // Added: its shown name, cleaned for display
    AskedAt askedAt = AskedAt::Nobody;
};

using CoreEvent =
    std::variant<MessageStored, AccountStatus, ContactChanged, RoomChanged, SendOutcome,
                 OutboxEntryLeft, OutboxWaitsForRound, ReconnectPlanned, TransferProgress,
                 QuestionAsked, QuestionWithdrawn, UserNotice, AccountListChanged>;

class CoreEvents {
  public:
    using Listener = std::function<void(const CoreEvent&)>;

    // Ends its listener's subscription when destroyed or reset.
    class Subscription {
      public:
        Subscription() = default;
        ~Subscription() { reset(); }
        Subscription(Subscription&& other) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                reset();
                hub_ = std::move(other.hub_);
                entry_ = std::move(other.entry_);
            }
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

        explicit operator bool() const { return static_cast<bool>(entry_); }
        void reset();

      private:
        friend class CoreEvents;
        struct Entry;
        struct Hub;
        Subscription(std::weak_ptr<Hub> hub, std::shared_ptr<Entry> entry)
            : hub_(std::move(hub)), entry_(std::move(entry)) {}
        std::weak_ptr<Hub> hub_;
        std::shared_ptr<Entry> entry_;
    };

    CoreEvents();
    ~CoreEvents();
    CoreEvents(const CoreEvents&) = delete;
    CoreEvents& operator=(const CoreEvents&) = delete;

    // The subscription may outlive this object (it then ends nothing).
    [[nodiscard]] Subscription subscribe(Listener listener);
    // Calls every listener subscribed now, outside any lock of ours.
    void publish(const CoreEvent& event) const;

  private:
    std::shared_ptr<Subscription::Hub> hub_;
};

}  // namespace app
