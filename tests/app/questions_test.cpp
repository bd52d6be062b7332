// The questions put to the user: every face is told, the first answer of
// any face counts and the others are told it is withdrawn; without a face a
// question gets its default at once; closing answers every open one. And the
// terminal's face for them: asked at the console, taken back when answered
// elsewhere.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/questions.h"
#include "app/terminal/console.h"
#include "app/terminal/console_questions.h"
#include "app/terminal/event_lines.h"
#include "app/terminal/user_prompts.h"
#include "app/web/question_api.h"
#include "host/ui.h"
#include "runtime/testing/test_host.h"
#include "tests/app/line_collector.h"

namespace {

// A face as a test sees it: every question event it was told, in order.
class RecordingFace {
  public:
    RecordingFace(app::CoreEvents& events, app::Questions& questions)
        : subscription_(events.subscribe([this](const app::CoreEvent& event) {
              std::lock_guard lock(mutex_);
              if (const auto* asked = std::get_if<app::QuestionAsked>(&event))
                  asked_.push_back(*asked);
              else if (const auto* withdrawn = std::get_if<app::QuestionWithdrawn>(&event))
                  withdrawn_.push_back(*withdrawn);
              changed_.notify_all();
          })),
          face_(questions.joinAsFace()) {}

    // Waits until `count` questions were asked; gives the last one.
    app::QuestionAsked waitForAsked(std::size_t count = 1) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return asked_.size() >= count; });
        return asked_[count - 1];
    }
    std::vector<app::QuestionAsked> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    std::vector<app::QuestionWithdrawn> withdrawn() {
        std::lock_guard lock(mutex_);
        return withdrawn_;
    }
    void leave() { face_.leave(); }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<app::QuestionAsked> asked_;          // guarded by mutex_
    std::vector<app::QuestionWithdrawn> withdrawn_;  // guarded by mutex_
    app::CoreEvents::Subscription subscription_;
    app::Questions::Face face_;
};

std::future<bool> askOnAThread(app::Questions& questions, std::string text, bool byDefault) {
    return std::async(std::launch::async, [&questions, text = std::move(text), byDefault] {
        return questions.ask(text, byDefault);
    });
}

TEST(Questions, WithoutAFaceAQuestionGetsItsDefaultAtOnce) {
    for (const bool byDefault : {false, true}) {
        app::CoreEvents events;
        app::Questions questions(events);
        int told = 0;
        auto listener = events.subscribe([&](const app::CoreEvent&) { ++told; });
        // A listener that is no face: nobody would answer.
        EXPECT_EQ(questions.ask("open it?", byDefault), byDefault);
        // One that left.
        questions.joinAsFace().leave();
        EXPECT_EQ(questions.ask("open it?", byDefault), byDefault);
        EXPECT_EQ(told, 0);
        EXPECT_TRUE(questions.open().empty());
    }
}

TEST(Questions, TheFirstAnswerOfAnyFaceCountsAndEveryFaceIsTold) {
    app::CoreEvents events;
    app::Questions questions(events);
    RecordingFace terminal(events, questions);
    RecordingFace page(events, questions);

    std::future<bool> answer = askOnAThread(questions, "[Q1] confirm this login?", false);
    const app::QuestionAsked asked = page.waitForAsked();
    EXPECT_EQ(asked.text, "[Q1] confirm this login?");
    EXPECT_EQ(asked.kind, app::QuestionAsked::Kind::YesNo);
    EXPECT_FALSE(asked.defaultAnswer);
    EXPECT_EQ(terminal.waitForAsked().id, asked.id);
    ASSERT_EQ(questions.open().size(), 1u);  // what a face that joins now shows
    EXPECT_EQ(questions.open()[0].id, asked.id);

    EXPECT_TRUE(questions.answer(asked.id, true));    // the page answers first
    EXPECT_FALSE(questions.answer(asked.id, false));  // the terminal too late
    EXPECT_TRUE(answer.get());
    EXPECT_FALSE(questions.answer(asked.id, false));  // nor after
    EXPECT_TRUE(questions.open().empty());

    for (RecordingFace* face : {&terminal, &page}) {
        const std::vector<app::QuestionWithdrawn> withdrawn = face->withdrawn();
        ASSERT_EQ(withdrawn.size(), 1u);
        EXPECT_EQ(withdrawn[0].id, asked.id);
        EXPECT_TRUE(withdrawn[0].answer);
        EXPECT_EQ(withdrawn[0].why, app::QuestionWithdrawn::Why::Answered);
    }
    EXPECT_FALSE(questions.answer(asked.id + 1, true));  // never asked
}

// The last face leaves (the page is closed, the terminal ends), or the
// messenger stops: what is open gets its default, later questions at once.
TEST(Questions, OpenQuestionsGetTheirDefaultWhenTheLastFaceLeavesOrOnClose) {
    enum class End { LastFaceLeaves, Close };
    for (const End end : {End::LastFaceLeaves, End::Close}) {
        SCOPED_TRACE(end == End::Close ? "close" : "last face leaves");
        app::CoreEvents events;
        app::Questions questions(events);
        RecordingFace face(events, questions);
        RecordingFace other(events, questions);
        std::future<bool> yesByDefault = askOnAThread(questions, "first?", true);
        face.waitForAsked();
        std::future<bool> noByDefault = askOnAThread(questions, "second?", false);
        face.waitForAsked(2);
        if (end == End::LastFaceLeaves) {
            other.leave();
            EXPECT_EQ(questions.open().size(), 2u);  // a face is left to answer
            face.leave();
        } else {
            questions.close();
        }
        EXPECT_TRUE(yesByDefault.get());
        EXPECT_FALSE(noByDefault.get());
        for (const app::QuestionWithdrawn& withdrawn : face.withdrawn())
            EXPECT_EQ(withdrawn.why, app::QuestionWithdrawn::Why::Default);
        EXPECT_EQ(face.withdrawn().size(), 2u);
        EXPECT_TRUE(questions.ask("later?", true));
        EXPECT_EQ(face.asked().size(), 2u);
    }
}

// Accounts ask on their own threads at once; a face answers on another. Each
// asker gets the answer given to its own question.
TEST(Questions, QuestionsFromManyThreadsGetTheirOwnAnswers) {
    constexpr int kAskers = 8;
    app::CoreEvents events;
    app::Questions questions(events);
    RecordingFace face(events, questions);
    std::vector<std::future<bool>> answers;
    for (int i = 0; i < kAskers; ++i)
        answers.push_back(askOnAThread(questions, std::to_string(i), false));
    std::thread answering([&] {
        for (std::size_t n = 1; n <= kAskers; ++n) {
            const app::QuestionAsked asked = face.waitForAsked(n);
            // "yes" to the odd-numbered askers
            EXPECT_TRUE(questions.answer(asked.id, std::stoi(asked.text) % 2 == 1));
        }
    });
    for (int i = 0; i < kAskers; ++i)
        EXPECT_EQ(answers[i].get(), i % 2 == 1) << i;
    answering.join();
    EXPECT_TRUE(questions.open().empty());
}

// The terminal's face: the question is a line with "[y/n]", and the next line
// the command loop reads answers it.
TEST(ConsoleQuestions, TheNextLineAnswersAQuestionAskedAtTheConsole) {
    app::CoreEvents events;
    app::Questions questions(events);
    LineCollector out;
    std::istringstream in("y\nhelp\n");
    app::Console console(false, in, out.stream());
    app::ConsoleQuestions face(console, events, questions);

    std::future<bool> answer = askOnAThread(questions, "open x.jpg in the image viewer?", false);
    ASSERT_TRUE(out.waitFor("open x.jpg in the image viewer? [y/n]"));
    EXPECT_EQ(console.readCommand(), "help");  // "y" went to the question
    EXPECT_TRUE(answer.get());
    EXPECT_FALSE(console.questionWaiting());
    EXPECT_EQ(out.lines().size(), 1u);  // nothing else printed
}

// Answered elsewhere first: the console lets the question go and says so, and
// the next line is a command again.
TEST(ConsoleQuestions, AQuestionAnsweredElsewhereIsTakenBackFromTheConsole) {
    app::CoreEvents events;
    app::Questions questions(events);
    RecordingFace page(events, questions);
    LineCollector out;
    std::istringstream in("y\n");
    app::Console console(false, in, out.stream());
    app::ConsoleQuestions face(console, events, questions);

    std::future<bool> answer = askOnAThread(questions, "[Q1] confirm this login?", true);
    ASSERT_TRUE(out.waitFor("[Q1] confirm this login? [y/n]"));
    EXPECT_TRUE(questions.answer(page.waitForAsked().id, false));
    EXPECT_FALSE(answer.get());
    EXPECT_TRUE(out.contains("[Q1] confirm this login? answered elsewhere: no"));
    EXPECT_FALSE(console.questionWaiting());
    EXPECT_EQ(console.readCommand(), "y");
}

// The terminal's face goes while its question is open: the console no longer
// holds it, and with no face left it gets its default.
TEST(ConsoleQuestions, AQuestionOpenWhenTheFaceEndsGetsItsDefault) {
    app::CoreEvents events;
    app::Questions questions(events);
    LineCollector out;
    std::istringstream in("y\n");
    app::Console console(false, in, out.stream());
    auto face = std::make_unique<app::ConsoleQuestions>(console, events, questions);

    std::future<bool> answer = askOnAThread(questions, "open x.jpg in the image viewer?", false);
    ASSERT_TRUE(out.waitFor("[y/n]"));
    face.reset();
    EXPECT_FALSE(answer.get());
    EXPECT_FALSE(console.questionWaiting());
    EXPECT_EQ(console.readCommand(), "y");
}

// The page answers first: the terminal takes the question back and says so.
TEST(ConsoleQuestions, AnAnswerFromThePageWithdrawsItAtTheTerminal) {
    app::CoreEvents events;
    app::Questions questions(events);
    LineCollector out;
    std::istringstream in("y\n");
    app::Console console(false, in, out.stream());
    app::ConsoleQuestions terminal(console, events, questions);
    app::web::QuestionApi page(questions);

    std::future<bool> answer = askOnAThread(questions, "[Q1] confirm this login?", true);
    ASSERT_TRUE(out.waitFor("[Q1] confirm this login? [y/n]"));
    runtime::web::WebRequest request;
    request.method = "POST";
    request.pathParams["id"] = std::to_string(questions.open().at(0).id);
    request.body = "{\"answer\":false}";
    EXPECT_EQ(page.answerResponse(request).status, 200);
    EXPECT_FALSE(answer.get());
    EXPECT_TRUE(out.contains("[Q1] confirm this login? answered elsewhere: no"));
    EXPECT_FALSE(console.questionWaiting());
    EXPECT_EQ(console.readCommand(), "y");
}

// With the browser face alone the console is closed from the start: it is no
// face, so a question waits for the page instead of getting "no" at once.
TEST(ConsoleQuestions, AConsoleClosedFromTheStartIsNoFace) {
    app::CoreEvents events;
    app::Questions questions(events);
    LineCollector out;
    std::istringstream in;
    app::Console console(false, in, out.stream());
    console.close();
    app::ConsoleQuestions terminal(console, events, questions);
    EXPECT_TRUE(questions.ask("[Q1] confirm this login?", true)) << "no face: the default";

    auto page = std::make_unique<app::web::QuestionApi>(questions);
    std::future<bool> answer = askOnAThread(questions, "[Q1] confirm this login?", false);
    while (questions.open().empty())
        std::this_thread::yield();
    EXPECT_TRUE(questions.answer(questions.open().at(0).id, true));
    EXPECT_TRUE(answer.get());
    EXPECT_FALSE(out.contains("[y/n]"));
}

// The host's boxes: one that asks nothing is a notice told to every face
// (the terminal prints its line, a page shows it), its text cleaned; a
// yes/no box is a question to them.
TEST(UserPrompts, ABoxThatAsksNothingIsANoticeForEveryFace) {
    runtime::testing::TestHost host;
    app::CoreEvents events;
    app::Questions questions(events);
    LineCollector out;
    std::istringstream in;
    app::Console console(false, in, out.stream());
    app::EventLines lines(console, events);
    std::vector<app::UserNotice> told;
    auto page = events.subscribe([&](const app::CoreEvent& event) {
        if (const auto* notice = std::get_if<app::UserNotice>(&event))
            told.push_back(*notice);
    });
    app::UserPrompts prompts(console, questions, events);

    EXPECT_EQ(messageBox(nullptr, L"Saved.\nRestart to\x1b[2J apply.", L"Updater", mb::kOk),
              mb::kAnswerOk);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].module, "");
    EXPECT_EQ(told[0].caption, "Updater");
    EXPECT_EQ(told[0].text, "Saved.\nRestart to\xEF\xBF\xBD[2J apply.");
    EXPECT_TRUE(out.contains("Updater: Saved."));
    // No face: a question gets the host's cautious answer, and is no notice.
    EXPECT_EQ(messageBox(nullptr, L"Open it?", L"Updater", mb::kYesNo), mb::kAnswerNo);
    EXPECT_EQ(told.size(), 1u);
}

}  // namespace
