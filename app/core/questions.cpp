/*
 * Keeps the yes/no questions in one State that Questions and every Face hold through a shared_ptr,
 * so a Face may outlive the Questions. ask() registers an open question, publishes it unlocked,
 * then sleeps on the condition variable until answer(), the last face leaving, or close() sets its
 * answer. It then removes the question and publishes its withdrawal.
 */
#include "app/core/questions.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace app {

struct Questions::State {
    struct Open {
        QuestionAsked asked;
        std::optional<bool> answer;  // set once: by a face, or the default
        QuestionWithdrawn::Why why = QuestionWithdrawn::Why::Answered;
    };

    // Gives every open question its default; under `mutex`.
    void answerAllWithDefaults() {
        for (auto& [id, question] : open) {
            if (!question.answer) {
                question.answer = question.asked.defaultAnswer;
                question.why = QuestionWithdrawn::Why::Default;
            }
        }
        // Wakes every waiting ask(); each one rechecks only its own question.
        answered.notify_all();
    }

    std::mutex mutex;
    std::condition_variable answered;
    std::map<int, Open> open;  // guarded by mutex: by id, so oldest first
    int faces = 0;             // guarded by mutex
    int lastId = 0;            // guarded by mutex
    bool closed = false;       // guarded by mutex
};

void Questions::Face::leave() {
    // Clearing state_ first makes a second leave(), the destructor after leave(), and a moved-from
    // Face do nothing.
    std::shared_ptr<State> state = std::exchange(state_, nullptr);
    if (!state)
        return;
    std::lock_guard lock(state->mutex);
    if (--state->faces == 0)
        state->answerAllWithDefaults();
}

Questions::Questions(CoreEvents& events) : events_(events), state_(std::make_shared<State>()) {}

Questions::~Questions() {
    close();
}

Questions::Face Questions::joinAsFace() {
    std::lock_guard lock(state_->mutex);
    ++state_->faces;
    return Face(state_);
}

bool Questions::ask(std::string text, bool defaultAnswer) {
    QuestionAsked asked{0, std::move(text), QuestionAsked::Kind::YesNo, defaultAnswer};
    std::unique_lock lock(state_->mutex);
    // With no face or once closed, the default is returned without publishing anything.
    if (state_->closed || state_->faces == 0)
        return defaultAnswer;
    // Ids start at 1, since lastId is raised before use.
    asked.id = ++state_->lastId;
    const int id = asked.id;
    state_->open.emplace(id, State::Open{asked, std::nullopt});
    lock.unlock();
    // A face that leaves meanwhile answers it with its default: it was open.
    events_.publish(asked);
    lock.lock();
    // The entry stays in the map until this thread erases it, so at() cannot throw while waiting;
    // once the answer is set, answer() refuses any later one.
    state_->answered.wait(lock, [&] { return state_->open.at(id).answer.has_value(); });
    const State::Open question = std::move(state_->open.at(id));
    state_->open.erase(id);
    lock.unlock();
    events_.publish(QuestionWithdrawn{id, *question.answer, question.why});
    return *question.answer;
}

bool Questions::answer(int id, bool yes) {
    std::lock_guard lock(state_->mutex);
    auto question = state_->open.find(id);
    if (question == state_->open.end() || question->second.answer)
        return false;
    question->second.answer = yes;
    question->second.why = QuestionWithdrawn::Why::Answered;
    state_->answered.notify_all();
    return true;
}

std::vector<QuestionAsked> Questions::open() const {
    std::lock_guard lock(state_->mutex);
    std::vector<QuestionAsked> questions;
    for (const auto& [id, question] : state_->open) {
        // Questions already answered but not yet erased by their ask() are left out.
        if (!question.answer)
            questions.push_back(question.asked);
    }
    return questions;
}

void Questions::close() {
    std::lock_guard lock(state_->mutex);
    // closed makes every later ask() return its default at once.
    state_->closed = true;
    state_->answerAllWithDefaults();
}

}  // namespace app
