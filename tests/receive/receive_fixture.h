// A test account on the test host, with a scripted transport, and small
// builders for the service's replies.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/contacts.h"
#include "host/settings.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "receive/no_answer_count.h"
#include "runtime/store/contacts_admin.h"
#include "runtime/store/history_admin.h"
#include "runtime/testing/scripted_http.h"
#include "runtime/testing/test_host.h"

namespace receive_test {

inline constexpr const char* kOwnUid = "1";

inline void SetOwnUid(CQuorvelProto& account, const std::string& uid) {
    HostLockGuard guard(account.sessionLock);
    account.ownUid = uid;
}

// One message object of a "messagesV2.getMessages" reply. Texts and ids are
// put in as they are: tests pass plain ones.
struct Msg {
    std::string id;
    std::string author;
    int64_t timeMs = 0;
    std::string text;
    std::string attachments = "[]";  // JSON array text
    std::string type = "USER";
};

inline std::string MessageJson(const Msg& m) {
    return R"({"id":")" + m.id + R"(","author_id":")" + m.author + R"(","type":")" + m.type +
           R"(","text":")" + m.text + R"(","date_ms":)" + std::to_string(m.timeMs) +
           R"(,"attachments":)" + m.attachments + "}";
}

// The batch reply; resources is the JSON array text of attachment objects.
inline std::string BatchReply(const std::vector<Msg>& messages,
                              const std::string& resources = "[]") {
    std::string list;
    for (const Msg& m : messages)
        list += (list.empty() ? "" : ",") + MessageJson(m);
    return R"({"messagesV2_getMessages_response":{"message":[)" + list +
           R"(]},"messagesV2_getAttachedResources_response":{"attachments":)" + resources + "}}";
}

class AccountTest : public ::testing::Test {
  protected:
    AccountTest() {
        receive::ResetNoAnswerCount();
        SetOwnUid(account, kOwnUid);
    }

    const std::string& module() const { return account.moduleName; }

    MCONTACT MakeContact(const std::string& uid, bool temporary = false) {
        const MCONTACT contact = addContact(module(), temporary);
        writeSetting(contact, module(), "UID", std::string_view(uid));
        return contact;
    }

    std::string Mark(MCONTACT contact) {
        return readSetting(contact, module(), "LastMsgTime", "<absent>");
    }

    std::vector<StoredEvent> Events(MCONTACT contact) {
        return runtime::listContactEvents(contact);
    }

    // Declared first: it must outlive the accounts that the host destroys.
    runtime::testing::ScriptedHttp http;
    runtime::testing::TestHost host;
    CQuorvelProto& account = host.createAccount<CQuorvelProto>(pluginObject, "acc1", L"Alice");
};

}  // namespace receive_test
