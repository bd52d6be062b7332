/*
 * Splits route paths and request paths into parts the same way, then finds the first route, in the
 * order they were added, whose kind is among those asked for and whose parts match one by one.
 * ":name" parts collect the request's parts as parameters. add fills the table before the server
 * starts, and find only reads it afterwards.
 */
#include "runtime/web/route_table.h"

#include <algorithm>

namespace runtime::web {

namespace {

std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> parts;
    // A leading slash is dropped and empty parts are kept, so "/a/" gives {"a", ""} and "/" gives
    // {""}; a trailing slash therefore makes a different route.
    std::size_t start = path.starts_with('/') ? 1 : 0;
    for (;;) {
        const auto end = path.find('/', start);
        parts.emplace_back(path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return parts;
}

bool matches(const Route& route, const std::vector<std::string>& parts,
             std::map<std::string, std::string>& params) {
    if (route.parts.size() != parts.size())
        return false;
    params.clear();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& pattern = route.parts[i];
        // A lone ":" is a literal part. A parameter refuses an empty part, so "/api/history/" does
        // not match "/api/history/:contact".
        if (pattern.size() > 1 && pattern.front() == ':') {
            if (parts[i].empty())
                return false;
            params[pattern.substr(1)] = parts[i];
        } else if (pattern != parts[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

void RouteTable::add(RouteKind kind, const std::string& path, LocalWebServer::Handler handler,
                     LocalWebServer::StreamOpened onOpen) {
    routes_.push_back(Route{kind, splitPath(path), std::move(handler), std::move(onOpen)});
}

RouteMatch RouteTable::find(std::string_view path, std::initializer_list<RouteKind> kinds) const {
    const auto parts = splitPath(path);
    RouteMatch match;
    for (const auto& route : routes_) {
        if (std::find(kinds.begin(), kinds.end(), route.kind) == kinds.end())
            continue;
        if (matches(route, parts, match.params)) {
            match.route = &route;
            return match;
        }
    }
    // A route that failed partway can leave captures behind in params, and they are cleared so
    // that a miss carries no parameters.
    match.params.clear();
    return match;
}

bool RouteTable::matchesAny(std::string_view path) const {
    return find(path, {RouteKind::Get, RouteKind::Post, RouteKind::Stream}).route != nullptr;
}

}  // namespace runtime::web
