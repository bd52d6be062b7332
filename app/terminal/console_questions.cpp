/*
 * Mirrors the core's questions at the console. A subscription to core events poses each asked
 * question through the console and records its console number by question id. A withdrawal takes
 * the question back and prints why. Answers typed at the console go through a shared AnswerLink,
 * which the destructor cuts before taking back what is still shown, so a late answer reaches no
 * Questions object.
 */
#include "app/terminal/console_questions.h"

#include <utility>
#include <variant>

namespace app {

ConsoleQuestions::ConsoleQuestions(Console& console, CoreEvents& events, Questions& questions)
    : console_(console), link_(std::make_shared<AnswerLink>()) {
    // A console closed from the start (the browser face alone) asks nothing
    // and is no face: the questions wait for a face that can answer them.
    if (console.closed())
        return;
    link_->questions = &questions;
    subscription_ = events.subscribe([this](const CoreEvent& event) {
        if (const auto* asked = std::get_if<QuestionAsked>(&event))
            show(*asked);
        else if (const auto* withdrawn = std::get_if<QuestionWithdrawn>(&event))
            show(*withdrawn);
    });
    face_ = questions.joinAsFace();
}

ConsoleQuestions::~ConsoleQuestions() {
    // Ending the subscription first stops new show() calls from event threads before the map is
    // emptied.
    subscription_.reset();
    {
        std::lock_guard lock(link_->mutex);
        link_->questions = nullptr;
    }
    // The map is swapped out under the lock and withdrawn outside it, so no console call runs
    // while mutex_ is held.
    std::map<int, Shown> shown;
    {
        std::lock_guard lock(mutex_);
        shown.swap(shown_);
    }
    for (const auto& [id, question] : shown)
        console_.withdraw(question.number);
    face_.leave();
}

void ConsoleQuestions::show(const QuestionAsked& asked) {
    // The callback holds only a weak reference: once the object and its link are gone, lock()
    // yields null and the answer is dropped.
    std::weak_ptr<AnswerLink> link = link_;
    const int id = asked.id;
    const uint64_t number = console_.pose(asked.text, [link, id](bool yes) {
        if (std::shared_ptr<AnswerLink> alive = link.lock()) {
            std::lock_guard lock(alive->mutex);
            if (alive->questions != nullptr)
                alive->questions->answer(id, yes);
        }
    });
    std::lock_guard lock(mutex_);
    shown_[id] = {number, asked.text};
}

void ConsoleQuestions::show(const QuestionWithdrawn& withdrawn) {
    Shown question;
    {
        std::lock_guard lock(mutex_);
        auto found = shown_.find(withdrawn.id);
        // An id with no entry has no console question to take back, and nothing is printed.
        if (found == shown_.end())
            return;
        question = std::move(found->second);
        shown_.erase(found);
    }
    // Answered here, the console has let it go already.
    if (!console_.withdraw(question.number))
        return;
    const std::string answer = withdrawn.answer ? "yes" : "no";
    console_.print(withdrawn.why == QuestionWithdrawn::Why::Answered
                       ? question.text + " answered elsewhere: " + answer
                       : question.text + " no longer asked; taken as " + answer);
}

}  // namespace app
