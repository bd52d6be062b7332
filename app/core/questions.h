// The questions the messenger has for its user, put to every face at once:
// ask() tells the faces (core_events.h: QuestionAsked) and waits for the
// first answer any of them gives (answer()); the others are then told the
// question is withdrawn (QuestionWithdrawn). With no face that can answer,
// a question gets its default at once, so that an account's thread never
// waits for nobody.
//
// A face that shows questions and answers them holds a Face while it can;
// when the last one goes, the questions it left open get their defaults.
//
// Thread safety: every member may be called from any thread; ask() blocks
// its caller (an account's thread, the photo opener's), so it must not be
// called on a thread a face answers on (the command loop). Events are
// published without any lock of ours held.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/core_events.h"

namespace app {

class Questions {
  public:
    struct State;

    // One face that answers questions, while it lives.
    class Face {
      public:
        Face() = default;
        ~Face() { leave(); }
        Face(Face&& other) noexcept = default;
        Face& operator=(Face&& other) noexcept {
            if (this != &other) {
                leave();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        Face(const Face&) = delete;
        Face& operator=(const Face&) = delete;

        // Stops answering: without another face, open questions get their defaults.
        void leave();

      private:
        friend class Questions;
        explicit Face(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    explicit Questions(CoreEvents& events);
    // Closes (close()); no ask() may still be waiting, or start, after it.
    ~Questions();
    Questions(const Questions&) = delete;
    Questions& operator=(const Questions&) = delete;

    // Counts the caller as a face until the Face ends; it may outlive this object.
    [[nodiscard]] Face joinAsFace();

    // Asks a yes/no question (text cleaned for display already) and gives the
    // first answer, or `defaultAnswer` when no face can answer or once closed.
    bool ask(std::string text, bool defaultAnswer);
    // The answer of a face to question `id`; the first one counts. False when
    // the question is no longer open (answered already, or withdrawn).
    bool answer(int id, bool yes);
    // The questions open now, oldest first: what a face that joins shows.
    std::vector<QuestionAsked> open() const;
    // Every open question gets its default, every later one at once: the
    // messenger stops, and the threads that ask must be able to finish.
    void close();

  private:
    CoreEvents& events_;
    std::shared_ptr<State> state_;
};

}  // namespace app
