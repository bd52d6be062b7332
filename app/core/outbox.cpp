/*
 * Keeps failed outgoing entries in a vector under mutex_, numbers them from nextNumber_, and after
 * each change rewrites the whole file with writeFileAtomically when a file is set. open loads the
 * file, renumbers duplicate numbers and sets a damaged file aside; add, remove, discard,
 * takeArrived and removeModule change the list, while beginSending, sendSucceeded, sendFailed
 * (both through endSend) and forgetSending drive each entry's sending flag. Problems and send-end
 * notices are gathered under the lock and handed to the callbacks only after it is released, so a
 * callback may call back in. open resets everything and must come first.
 */
#include "app/core/outbox.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace app {
namespace {

// A free name beside file for the damaged copy: "<file>.damaged", then
// "<file>.damaged-2" and so on, so that an earlier copy is never replaced.
std::filesystem::path damagedCopyName(const std::filesystem::path& file) {
    std::filesystem::path candidate = file;
    candidate += ".damaged";
    for (int n = 2; std::filesystem::exists(candidate); ++n) {
        candidate = file;
        candidate += ".damaged-" + std::to_string(n);
    }
    return candidate;
}

std::string plural(std::size_t count, const char* one, const char* many) {
    // plural(1, ...) gives "1 unreadable line"; any other count, 0 included, takes the many form.
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

Outbox::Outbox(Report report) : report_(std::move(report)) {}

void Outbox::open(const std::filesystem::path& file) {
    // Collected under the lock and reported after it, since report_ may call back into the outbox.
    std::vector<std::string> problems;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared first, so reopening never mixes entries or numbers from the file before.
        file_.clear();
        entries_.clear();
        nextNumber_ = 1;
        if (file.empty())
            return;
        std::error_code missing;
        // A file whose existence cannot be checked is treated like a missing one: the path is kept
        // and the list starts empty.
        if (!std::filesystem::exists(file, missing)) {
            file_ = file;  // created with the first failed message
            return;
        }
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        bool readable = in.is_open();
        if (readable) {
            text << in.rdbuf();
            // A stream that went bad while copying counts as unreadable, even though the open
            // worked.
            readable = !in.bad();
        }
        // file_ stays empty here, so from now on every change is kept in memory only.
        if (!readable) {
            // Saving now would replace what could not be read.
            problems.push_back("outbox: cannot read " + file.string() +
                               "; failed messages are kept until veltrana ends only");
        } else {
            OutboxFileContents contents = parseOutboxFile(text.str());
            file_ = file;
            std::set<int> taken;
            // The first pass sets nextNumber_ past the highest number, so renumbered duplicates
            // cannot collide: numbers 3, 5, 3 give nextNumber_ 6, the second 3 becomes 6, and the
            // next add gets 7.
            for (const OutboxEntry& entry : contents.entries)
                nextNumber_ = std::max(nextNumber_, entry.number + 1);
            for (OutboxEntry& entry : contents.entries) {
                if (!taken.insert(entry.number).second)
                    entry.number = nextNumber_++;  // a copied line: both stay
                entries_.push_back(std::move(entry));
            }
            if (!contents.problems.empty()) {
                std::filesystem::path copy = damagedCopyName(file);
                std::error_code error;
                // Copied before any rewrite, since saving below writes out the readable entries
                // only and loses the damaged lines.
                std::filesystem::copy_file(file, copy, error);
                std::string kept = error ? "it could not be copied (" + error.message() +
                                               "), so it is left as it is and failed messages "
                                               "are kept until veltrana ends only"
                                         : "it is kept as " + copy.string();
                std::string listed;
                for (const std::string& problem : contents.problems)
                    listed += "; " + problem;
                problems.push_back(
                    "outbox: " + file.string() + " is damaged (" +
                    plural(contents.problems.size(), "unreadable line", "unreadable lines") +
                    listed + "); " + kept + "; " +
                    plural(entries_.size(), "readable message stays", "readable messages stay") +
                    " in the outbox");
                // On a successful copy the file is rewritten at once with the readable entries; a
                // failed copy leaves the file untouched.
                if (error)
                    file_.clear();  // the only copy of the damaged lines
                else if (std::string problem = saveLocked(); !problem.empty())
                    problems.push_back(problem);
            }
        }
    }
    for (const std::string& problem : problems)
        report_(problem);
}

OutboxEntry Outbox::add(OutboxEntry entry) {
    std::string problem;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The number is given under the lock and any number in the argument is replaced; the entry
        // stays in memory even when the save fails.
        entry.number = nextNumber_++;
        entries_.push_back(entry);
        problem = saveLocked();
    }
    if (!problem.empty())
        report_(problem);
    return entry;
}

std::optional<OutboxEntry> Outbox::find(int number) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const OutboxEntry& entry : entries_) {
        if (entry.number == number)
            return entry;
    }
    return std::nullopt;
}

bool Outbox::remove(int number) {
    std::string problem;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [number](const OutboxEntry& e) { return e.number == number; });
        // Gives false only when no such entry exists; a failed save is reported but still gives
        // true.
        if (it == entries_.end())
            return false;
        entries_.erase(it);
        problem = saveLocked();
    }
    if (!problem.empty())
        report_(problem);
    return true;
}

Outbox::Discard Outbox::discard(int number) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [number](const OutboxEntry& e) { return e.number == number; });
    if (it == entries_.end())
        return {};
    // The same lock and flag as beginSending: an entry is either handed
    // over or discarded, never both.
    if (it->sending)
        return {Discard::Outcome::BeingSent, *it, {}};
    // The position is kept so that a failed write puts the entry back where it was and the order
    // stays oldest first.
    const auto at = it - entries_.begin();
    OutboxEntry entry = std::move(*it);
    entries_.erase(it);
    // A memory-only outbox cannot fail to save, so the entry is always discarded.
    if (file_.empty())
        return {Discard::Outcome::Discarded, std::move(entry), {}};
    // The file is replaced whole or not at all: on failure it still holds
    // the entry, and so does the list again.
    std::string error = writeFileAtomically(file_, formatOutboxFile(entries_));
    // Unlike the other changes, a failed save here undoes the removal and refuses.
    if (!error.empty()) {
        entries_.insert(entries_.begin() + at, entry);
        return {Discard::Outcome::NotSaved, std::move(entry), "outbox: " + error};
    }
    return {Discard::Outcome::Discarded, std::move(entry), {}};
}

std::optional<OutboxEntry> Outbox::takeArrived(MCONTACT contact, std::string_view text) {
    std::optional<OutboxEntry> taken;
    std::string problem;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const OutboxEntry& e) {
            // Only entries whose send got no answer, that are not being sent and that are not
            // photos qualify; the first match in the list is the oldest.
            return e.unanswered && !e.sending && !e.isPhoto() && e.contact == contact &&
                   e.text == text;
        });
        if (it == entries_.end())
            return std::nullopt;
        taken = *it;
        entries_.erase(it);
        problem = saveLocked();
    }
    if (!problem.empty())
        report_(problem);
    return taken;
}

std::size_t Outbox::removeModule(const std::string& module) {
    std::size_t removed = 0;
    std::string problem;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // std::erase_if gives how many it removed; the file is rewritten only when that is more
        // than none.
        removed = std::erase_if(entries_, [&](const OutboxEntry& e) { return e.module == module; });
        if (removed > 0)
            problem = saveLocked();
    }
    if (!problem.empty())
        report_(problem);
    return removed;
}

std::vector<OutboxEntry> Outbox::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy, so the caller may read it without the lock.
    return entries_;
}

std::optional<OutboxEntry> Outbox::beginSending(int number) {
    std::optional<OutboxEntry> taken;
    std::string problem;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [number](const OutboxEntry& e) { return e.number == number; });
        // Refused when already being sent, so only one caller gets the entry to send.
        if (it == entries_.end() || it->sending)
            return std::nullopt;
        it->sending = true;
        taken = *it;
        // Saved as one the service may have before it is handed over.
        problem = saveLocked();
    }
    if (!problem.empty())
        report_(problem);
    return taken;
}

int Outbox::sendingNumber(const std::string& module, MCONTACT contact,
                          std::string_view text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first match in list order is the oldest; with none the result is 0.
    for (const OutboxEntry& e : entries_) {
        if (e.sending && !e.isPhoto() && e.module == module && e.contact == contact &&
            e.text == text)
            return e.number;
    }
    return 0;
}

std::optional<OutboxEntry> Outbox::sendSucceeded(int number) {
    return endSend(number, true, [this](std::vector<OutboxEntry>::iterator it) {
        // Copied before the erase, which invalidates the iterator.
        OutboxEntry ended = *it;
        entries_.erase(it);
        return ended;
    });
}

std::optional<OutboxEntry> Outbox::sendFailed(int number, const std::string& reason,
                                              bool unanswered) {
    return endSend(number, false, [&](std::vector<OutboxEntry>::iterator it) {
        // The flag is cleared so the entry may be sent again; reason and unanswered are replaced,
        // not merged.
        it->sending = false;
        it->reason = reason;
        it->unanswered = unanswered;
        return *it;
    });
}

std::optional<OutboxEntry> Outbox::endSend(
    int number, bool sent,
    const std::function<OutboxEntry(std::vector<OutboxEntry>::iterator)>& change) {
    std::optional<OutboxEntry> ended;
    std::string problem;
    SendEnded notify;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(), [number](const OutboxEntry& e) {
            // Only entries being sent match, so a second end for the same number finds nothing and
            // each beginSending is told its end once.
            return e.number == number && e.sending;
        });
        if (it == entries_.end())
            return std::nullopt;
        ended = change(it);
        problem = saveLocked();
        // The callback is copied under the lock, so a setSendEnded meanwhile cannot change it
        // mid-call.
        notify = sendEnded_;
    }
    // Outside the lock: both may call back into the outbox.
    if (!problem.empty())
        report_(problem);
    if (notify)
        notify(*ended, sent);
    return ended;
}

void Outbox::forgetSending(const std::string& module) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (OutboxEntry& e : entries_) {
        // These flag changes are not saved here; they reach the file with the next change that
        // saves.
        if (e.module == module && e.sending) {
            e.sending = false;
            e.unanswered = true;
        }
    }
}

void Outbox::setSendEnded(SendEnded sendEnded) {
    std::lock_guard<std::mutex> lock(mutex_);
    sendEnded_ = std::move(sendEnded);
}

// Needs mutex_ held by the caller; a memory-only outbox has nothing to write and reports nothing.
std::string Outbox::saveLocked() const {
    if (file_.empty())
        return {};
    std::string error = writeFileAtomically(file_, formatOutboxFile(entries_));
    if (error.empty())
        return {};
    return "outbox: " + error + "; the failed messages stay listed until veltrana ends";
}

}  // namespace app
