/*
 * Handles message search and the conversation pages around a search result. searchResponse builds
 * a SearchRequest from the query parameters q, in, from, before and count, checked in that order,
 * and the first problem found becomes the error response. It then calls findMessages and turns
 * each FoundMessage into JSON through foundMessageJson. historyAroundResponse and
 * historyAfterResponse check a contact and an event or position from the path and read one page
 * from the history store, adding moreAfter so the page can read on. The helpers share one rule: a
 * contact exists only when viewContact gives it a non-empty module.
 */
#include "app/web/search_api.h"

#include "app/web/whole_number.h"

#include <optional>
#include <string>
#include <variant>

#include "app/core/contact_directory.h"
#include "app/core/display_text.h"
#include "app/core/json_values.h"
#include "app/core/room_directory.h"
#include "app/web/conversation_json.h"
#include "app/web/web_api.h"
#include "host/utils.h"
#include "runtime/store/history_pages.h"

namespace app::web {
namespace {

using runtime::web::WebRequest;
using runtime::web::WebResponse;

// An absent name gives nothing, while a name given with an empty value gives an empty string;
// callers treat both as absent where that matters.
std::optional<std::string> queryValue(const WebRequest& request, const std::string& name) {
    auto found = request.query.find(name);
    if (found == request.query.end())
        return std::nullopt;
    return found->second;
}

// A contact or room of an account, by its number in the path or query; 0
// when there is none.
MCONTACT knownContact(std::optional<std::string> text) {
    // A missing text, a non-number, zero or a negative all give 0. For example, "-3" gives 0, and
    // "12" gives contact 12 only if viewContact(12) has a module.
    std::optional<int> number = text ? wholeNumber<int>(*text) : std::nullopt;
    if (!number || *number <= 0)
        return 0;
    const auto contact = static_cast<MCONTACT>(*number);
    return viewContact(contact).module.empty() ? 0 : contact;
}

// `count` of the query, from 1 to `most`; nothing when it is given wrong.
std::optional<int> countOf(const WebRequest& request, int byDefault, int most) {
    // An absent count gives the default, but a present bad one gives nothing, so the caller can
    // answer 400. With most 100, "0", "101" and "x" are refused and "100" is kept.
    std::optional<std::string> given = queryValue(request, "count");
    if (!given)
        return byDefault;
    std::optional<int> count = wholeNumber<int>(*given);
    if (!count || *count < 1 || *count > most)
        return std::nullopt;
    return count;
}

WebResponse jsonResponse(const JsonNode& json) {
    WebResponse response;
    response.body = json.dump();
    return response;
}

// A room is named by its title, used as it is. Any other contact's name goes through displayText.
std::string conversationName(MCONTACT contact) {
    if (std::optional<RoomView> room = viewRoom(contact))
        return room->title;  // ready to print
    return displayText(viewContact(contact).name);
}

// Own messages are always "me". In a room the author is looked up by user id through roomAuthor;
// elsewhere the author is the conversation's contact itself.
std::string authorOf(const FoundMessage& found) {
    if (found.own)
        return "me";
    if (std::optional<RoomView> room = viewRoom(found.contact))
        return roomAuthor(*room, found.userId, false);
    return displayText(viewContact(found.contact).name);
}

// Whom `from` names: "me", a contact by its number, or in the room `in` an
// author by user id; the problem in words otherwise.
std::variant<runtime::SearchAuthor, std::string> authorNamed(const std::string& from, MCONTACT in) {
    // "me" matches in any letter case, for example "Me" or "ME".
    if (compareTextNoCase(from, "me") == 0)
        return runtime::SearchAuthor{true, 0, {}};
    // Only when a room to search in is given can a user id match one of its current members. The
    // member ids are wide strings, so from is converted from UTF-8 once, before the loop.
    if (std::optional<RoomView> room = in ? viewRoom(in) : std::nullopt) {
        const std::wstring wide = utf8ToWide(from);
        for (const ChatMember& member : room->members) {
            if (member.userId == wide)
                return member.isMe ? runtime::SearchAuthor{true, 0, {}}
                                   : runtime::SearchAuthor{false, 0, from};
        }
    }
    // Next, from is tried as a contact number. Only a contact that is not itself a room becomes an
    // author, and it is identified by its uid.
    const MCONTACT contact = knownContact(from);
    const ContactView view = contact ? viewContact(contact) : ContactView{};
    if (contact && !view.room)
        return runtime::SearchAuthor{false, contact, view.uid};
    // In a room, one who wrote there may have left it since: any user id.
    if (in && viewRoom(in) && !contact)
        return runtime::SearchAuthor{false, 0, from};
    return std::string("from is me, a contact's number, or a user id of the room searched in");
}

// Adds moreAfter on top of historyPageJson for the around and after reads.
JsonNode pageJson(MCONTACT contact, const runtime::HistoryPage& page) {
    JsonNode json = historyPageJson(contact, page);
    putBool(json, "moreAfter", page.moreAfter);
    return json;
}

}  // namespace

JsonNode foundMessageJson(const FoundMessage& found) {
    JsonNode json = JsonNode::makeObject();
    putNumber(json, "event", found.event);
    putNumber(json, "contact", found.contact);
    put(json, "conversation", conversationName(found.contact));
    putBool(json, "room", viewRoom(found.contact).has_value());
    putNumber(json, "time", found.timestamp);
    put(json, "author", authorOf(found));
    putBool(json, "mine", found.own);
    // File events are reported as photos; every other event type is reported as a message.
    put(json, "kind", found.type == kEventTypeFile ? "photo" : "message");
    JsonNode snippet = JsonNode::makeArray();
    for (const SnippetPiece& piece : found.snippet) {
        JsonNode each = JsonNode::makeObject();
        put(each, "text", piece.text);  // cleaned by the core
        putBool(each, "match", piece.match);
        snippet.append(each);
    }
    put(json, "snippet", snippet);
    return json;
}

WebResponse searchResponse(const WebRequest& request) {
    SearchRequest search;
    search.query = queryValue(request, "q").value_or("");
    // A q of only spaces, tabs or line breaks counts as empty, so q="  " answers 400 just like a
    // missing q.
    if (search.query.find_first_not_of(" \t\r\n") == std::string::npos)
        return errorResponse(400, "nothing to search for: q holds the words");
    MCONTACT in = 0;
    // An empty `in` means no conversation filter. A given but unknown one answers 404 instead of
    // being dropped, so the search is not run over every conversation.
    if (std::optional<std::string> given = queryValue(request, "in"); given && !given->empty()) {
        in = knownContact(given);
        if (in == 0)
            return errorResponse(404, "no such contact or room to search in");
        search.conversation = in;
    }
    // from is resolved after `in` because a user id is accepted only against the room being
    // searched.
    if (std::optional<std::string> from = queryValue(request, "from"); from && !from->empty()) {
        auto author = authorNamed(*from, in);
        if (const auto* problem = std::get_if<std::string>(&author))
            return errorResponse(400, *problem);
        // The string case has already returned, so the variant holds a SearchAuthor here.
        search.author = std::get<runtime::SearchAuthor>(std::move(author));
    }
    MEVENT before = 0;
    if (std::optional<std::string> given = queryValue(request, "before");
        given && !given->empty()) {
        std::optional<MEVENT> event = wholeNumber<MEVENT>(*given);
        // 0 is what before holds when the parameter is absent, so an explicit 0 or an unparsable
        // value answers 400.
        if (!event || *event == 0)
            return errorResponse(400, "before is the event of the last result shown");
        before = *event;
    }
    std::optional<int> count = countOf(request, kDefaultResultsPerPage, kMostResultsPerPage);
    if (!count)
        return errorResponse(400,
                             "count is a number from 1 to " + std::to_string(kMostResultsPerPage));
    // findMessages can still refuse the query. Its error text is passed through displayText and
    // sent with 400.
    const FoundPage page = findMessages(search, before, static_cast<std::size_t>(*count));
    if (!page.error.empty())
        return errorResponse(400, displayText(page.error));
    JsonNode results = JsonNode::makeArray();
    for (const FoundMessage& found : page.results)
        results.append(foundMessageJson(found));
    JsonNode json = JsonNode::makeObject();
    put(json, "results", results);
    putBool(json, "more", page.more);
    return jsonResponse(json);
}

// A missing or unparsable event becomes 0, and 0 skips the read. Both therefore answer the same
// 404 as an event that readPageAround does not find for this contact.
WebResponse historyAroundResponse(const WebRequest& request) {
    auto param = [&](const char* name) {
        auto found = request.pathParams.find(name);
        return found == request.pathParams.end() ? std::nullopt
                                                 : std::optional<std::string>(found->second);
    };
    const MCONTACT contact = knownContact(param("contact"));
    if (contact == 0)
        return errorResponse(404, "no such contact or room");
    const std::optional<std::string> eventText = param("event");
    const MEVENT event = eventText ? wholeNumber<MEVENT>(*eventText).value_or(0) : 0;
    std::optional<int> count = countOf(request, kDefaultEventsPerPage, kMostEventsPerPage);
    if (!count)
        return errorResponse(400,
                             "count is a number from 1 to " + std::to_string(kMostEventsPerPage));
    std::optional<runtime::HistoryPage> page =
        event != 0 ? runtime::readPageAround(contact, event, static_cast<std::size_t>(*count))
                   : std::nullopt;
    if (!page)
        return errorResponse(404, "no such message in this conversation");
    JsonNode json = pageJson(contact, *page);
    // match carries the event that was asked for, next to the page around it.
    putNumber(json, "match", event);
    return jsonResponse(json);
}

// Unlike the around read, a position that is missing or not in "T:ID" form answers 400, not 404.
WebResponse historyAfterResponse(const WebRequest& request) {
    auto contactParam = request.pathParams.find("contact");
    const MCONTACT contact = knownContact(contactParam == request.pathParams.end()
                                              ? std::nullopt
                                              : std::optional<std::string>(contactParam->second));
    if (contact == 0)
        return errorResponse(404, "no such contact or room");
    auto positionParam = request.pathParams.find("position");
    std::optional<runtime::HistoryPosition> position = positionParam == request.pathParams.end()
                                                           ? std::nullopt
                                                           : parsePosition(positionParam->second);
    if (!position)
        return errorResponse(400, "after is a position <time>:<id>");
    std::optional<int> count = countOf(request, kDefaultEventsPerPage, kMostEventsPerPage);
    if (!count)
        return errorResponse(400,
                             "count is a number from 1 to " + std::to_string(kMostEventsPerPage));
    // The page from readPageAfter is returned as it is, even when it is empty; moreAfter tells the
    // page whether to read on.
    return jsonResponse(pageJson(
        contact, runtime::readPageAfter(contact, *position, static_cast<std::size_t>(*count))));
}

void routeSearch(runtime::web::LocalWebServer& server) {
    server.get("/api/search", [](const WebRequest& request) { return searchResponse(request); });
    server.get("/api/history/:contact/around/:event",
               [](const WebRequest& request) { return historyAroundResponse(request); });
    server.get("/api/history/:contact/after/:position",
               [](const WebRequest& request) { return historyAfterResponse(request); });
}

}  // namespace app::web
