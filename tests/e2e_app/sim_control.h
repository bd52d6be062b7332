// The control endpoints of a quorvel-sim child process, for tests that change
// the service while veltrana runs (a topic, a new member, a message).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/program/demo.h"

class SimControl {
  public:
    explicit SimControl(app::SimReady sim) : sim_(std::move(sim)) {}

    // The reply's JSON; a discarded value (and a test failure) when the
    // service refuses or does not answer.
    nlohmann::json get(const std::string& endpoint) const;
    nlohmann::json post(const std::string& endpoint, const nlohmann::json& body) const;
    nlohmann::json remove(const std::string& endpoint) const;  // DELETE

  private:
    nlohmann::json request(const std::string& method, const std::string& endpoint,
                           const std::string& body) const;
    app::SimReady sim_;
};
