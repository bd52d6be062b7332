// The routes of a local web server and how a request path finds one: a route
// is a path of parts, each either literal or ":name", which takes one whole
// non-empty part of the request path as a parameter. Filled before the
// server starts, read-only (and so thread-safe) afterwards.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/web/local_web_server.h"

namespace runtime::web {

enum class RouteKind { Get, Post, Stream };

struct Route {
    RouteKind kind;
    std::vector<std::string> parts;
    LocalWebServer::Handler handler;      // Get and Post
    LocalWebServer::StreamOpened onOpen;  // Stream
};

struct RouteMatch {
    const Route* route = nullptr;
    std::map<std::string, std::string> params;
};

class RouteTable {
  public:
    void add(RouteKind kind, const std::string& path, LocalWebServer::Handler handler,
             LocalWebServer::StreamOpened onOpen);
    // The first route of one of the kinds that matches the path.
    RouteMatch find(std::string_view path, std::initializer_list<RouteKind> kinds) const;
    // Whether any route matches the path, whatever its kind.
    bool matchesAny(std::string_view path) const;

  private:
    std::vector<Route> routes_;
};

}  // namespace runtime::web
