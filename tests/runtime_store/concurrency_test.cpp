/*
 * Stress tests for the profile store under several threads: settings written and read at once, the
 * same incoming messages stored by racing threads, subscriptions ended while changes are
 * delivered, contacts added and deleted while walked, the profile closed and reopened under use,
 * and held writes checked after a reopen. Each test joins all its threads before its final checks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/contacts.h"
#include "host/history.h"
#include "host/settings.h"
#include "runtime/store/contacts_admin.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/history_pages.h"
#include "runtime/store/history_search.h"
#include "runtime/store/profile.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

// Iterations per writer; readers run four times as many.
constexpr int kRounds = 300;

// Readers run against writers of the same keys: every read sees either the
// default or one whole written value, and the index never names a contact
// whose value differs.
TEST(StoreConcurrency, ReadersAndWritersOfTheSameSettings) {
    runtime::testing::InMemoryProfile profile;
    std::vector<MCONTACT> contacts;
    for (int i = 0; i < 8; ++i)
        contacts.push_back(addContact("A", false));

    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                MCONTACT c = contacts[static_cast<size_t>(i) % contacts.size()];
                // The writers are offset by w, so in the same round one writes 'even' and the
                // other 'odd', and both values contend for each contact.
                writeSetting(c, "A", "UID", (i + w) % 2 == 0 ? "even" : "odd");
                // Alternates 40071 and 40072, the only values readers accept besides the default
                // 1.
                writeSetting(c, "A", "Status", uint16_t(40071 + (i % 2)));
                if (i % 10 == 0)
                    deleteSetting(c, "A", "UID");
                if (i % 50 == 0)
                    setAllContactsStatus("A", kStatusOffline, 0);
            }
        });
    }
    for (int r = 0; r < 3; ++r) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds * 4; ++i) {
                MCONTACT c = contacts[static_cast<size_t>(i) % contacts.size()];
                std::string uid = readSetting(c, "A", "UID", "none");
                if (uid != "none" && uid != "even" && uid != "odd")
                    bad = true;
                uint16_t status = readSetting(c, "A", "Status", uint16_t{1});
                if (status != 1 && status != 40071 && status != 40072)
                    bad = true;
                // Only eight contacts exist, so a lookup naming more would mean stray or duplicate
                // index entries.
                if (findContactsBySetting("A", "UID", "even").size() > contacts.size())
                    bad = true;
                // The empty body only walks the list, running nextContact alongside the writers.
                for (MCONTACT w = nextContact("A", 0); w != 0; w = nextContact("A", w)) {
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(bad);
    // Quiet now: the index agrees with the values.
    for (MCONTACT c : contacts) {
        auto even = findContactsBySetting("A", "UID", "even");
        bool listed = std::find(even.begin(), even.end(), c) != even.end();
        EXPECT_EQ(listed, readSetting(c, "A", "UID", "") == "even") << c;
    }
}

// Threads race to store the same messages: each server id is stored once.
TEST(StoreConcurrency, RacingReceiversStoreEachMessageOnce) {
    runtime::testing::InMemoryProfile profile;
    MCONTACT contact = addContact("A", false);
    std::atomic<int> heard{0};
    auto subscription = runtime::subscribeEventAdded([&](const StoredEvent&) { ++heard; });

    constexpr int kMessages = 50;
    std::atomic<int> stored{0};
    std::vector<std::thread> threads;
    // Four threads offer the same fifty server ids; only the first store of each id returns
    // nonzero, so stored ends at 50.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kMessages; ++i) {
                ReceiveRequest request;
                request.contact = contact;
                request.service = std::string(kRecvMessageService);
                request.event.serverId = "m" + std::to_string(i);
                if (passToReceiveChain(0, request) != 0)
                    ++stored;
                findEventByServerId("A", request.event.serverId);
            }
        });
    }
    // Sent messages carry no server id and each is stored, so notices and events total 50 received
    // plus 50 sent.
    threads.emplace_back([&] {
        for (int i = 0; i < kMessages; ++i)
            runtime::addSentMessageEvent(contact, 1, "out");
    });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(stored, kMessages);
    EXPECT_EQ(heard, kMessages * 2);
    EXPECT_EQ(runtime::listContactEvents(contact).size(), size_t{kMessages * 2});
}

// Subscribers come and go while another thread changes a contact: once a
// subscription has ended, its callback's captures may die at once (ASan and
// TSan would see a late call touch them).
TEST(StoreConcurrency, ContactSubscriptionsEndWhileChangesAreDelivered) {
    runtime::testing::InMemoryProfile profile;
    MCONTACT contact = addContact("A", false);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; !done; ++i) {
            writeSetting(contact, "A", "Status",
                         uint16_t(i % 2 == 0 ? kStatusOnline : kStatusOffline));
        }
    });
    for (int round = 0; round < 50; ++round) {
        // The counter is heap-allocated and freed right after reset(), so a callback run after its
        // subscription ended would touch freed memory.
        auto heard = std::make_unique<std::atomic<int>>(0);
        auto subscription = runtime::subscribeContactChanges(
            [count = heard.get()](const runtime::ContactNotice&) { ++*count; });
        // Two deliveries prove the subscription is live before it is ended while the writer keeps
        // changing the contact.
        while (*heard < 2)
            std::this_thread::yield();
        subscription.reset();
        heard.reset();
    }
    done = true;
    writer.join();
}

// Contacts come and go while others write their settings and walk the list.
TEST(StoreConcurrency, ContactsAddedAndDeletedWhileInUse) {
    runtime::testing::InMemoryProfile profile;
    std::atomic<bool> done{false};
    std::thread walker([&] {
        while (!done) {
            for (MCONTACT c = nextContact("A", 0); c != 0; c = nextContact("A", c)) {
                writeSetting(c, "A", "Nick", L"n");
                readSetting(c, "A", "Nick", L"");
            }
        }
    });
    std::set<MCONTACT> kept;
    for (int i = 0; i < 100; ++i) {
        // Every third contact is deleted right after being added, possibly while the walker writes
        // to it; the rest must make up the final list exactly.
        MCONTACT c = addContact("A", i % 2 == 0);
        if (i % 3 == 0) {
            runtime::deleteContact(c);
        } else {
            kept.insert(c);
        }
    }
    done = true;
    walker.join();
    auto listed = runtime::listContacts("A");
    EXPECT_EQ(std::set<MCONTACT>(listed.begin(), listed.end()), kept);
}

}  // namespace

namespace {

// Closing waits for operations in flight; afterwards they find no profile.
TEST(StoreConcurrency, ProfileClosedAndReopenedUnderUse) {
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            while (!done) {
                writeSetting(0, "A", "PollInterval", int32_t{30});
                int32_t value = readSetting(0, "A", "PollInterval", int32_t{15});
                // Writes may land while no profile is open, so a read gives either the default 15
                // or the written 30.
                EXPECT_TRUE(value == 15 || value == 30);
                // The event is added only when addContact returned a nonzero handle, which it may
                // not between close and open.
                if (MCONTACT c = addContact("A", false)) {
                    runtime::addSentMessageEvent(c, 1, "x");
                }
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        // Each round swaps in a fresh in-memory profile under the running workers.
        runtime::openInMemoryProfile();
        std::this_thread::yield();
        runtime::closeProfile();
    }
    done = true;
    for (auto& t : threads)
        t.join();
}

// Held contact writes and held events from several threads at once, with
// pages, counts and searches read meanwhile: every contact, setting and
// event told stored is in the profile after a reopen, the index complete.
TEST(StoreConcurrency, HeldContactsEventsAndReadersTogether) {
    runtime::testing::TempProfileFolder folder;
    runtime::openProfile(folder.path());
    std::atomic<bool> done{false};
    std::atomic<int> stored{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                const MCONTACT c = addContact("A", false);
                writeSetting(c, "A", "UID",
                             std::string_view("u" + std::to_string(w * kRounds + i)));
                writeSetting(c, "A", "Status", uint16_t{40072});
                ReceiveRequest request;
                request.contact = c;
                request.service = std::string(kRecvMessageService);
                request.event.timestamp = static_cast<uint32_t>(1000 + i);
                request.event.text = "pear " + std::to_string(i);
                if (passToReceiveChain(0, request) != 0)
                    ++stored;
            }
        });
    }
    std::thread reader([&] {
        while (!done) {
            for (MCONTACT c : runtime::listContacts("A")) {
                runtime::readNewestPage(c, 5);
                runtime::countEventsBefore(c, runtime::kHistoryEnd);
                // Only the first listed contact is read per pass, its newest page and count taken
                // while writers add more.
                break;
            }
            runtime::HistorySearch search;
            search.query = "pear";
            runtime::searchHistory(search);
        }
    });
    for (auto& t : threads)
        t.join();
    // Set only after the writers finish, so the reader overlaps every write.
    done = true;
    reader.join();
    runtime::closeProfile();

    // Reopening shows the held writes reached the file: 600 contacts, 600 distinct UIDs, each
    // status 40072, and 600 'pear' hits with count raised to 1000.
    runtime::openProfile(folder.path());
    const auto contacts = runtime::listContacts("A");
    EXPECT_EQ(contacts.size(), 2u * kRounds);
    std::set<std::string> uids;
    for (MCONTACT c : contacts) {
        uids.insert(readSetting(c, "A", "UID", ""));
        EXPECT_EQ(readSetting(c, "A", "Status", uint16_t{0}), 40072);
    }
    EXPECT_EQ(uids.size(), 2u * kRounds);
    EXPECT_EQ(stored.load(), 2 * kRounds);
    runtime::HistorySearch search;
    search.query = "pear";
    search.count = 1000;
    EXPECT_EQ(runtime::searchHistory(search).hits.size(), 2u * kRounds);
    runtime::closeProfile();
}

}  // namespace
