// Real message boxes (offscreen) against the exit: a box's modal loop must neither nest nor keep
// the program from ending.
#include "WindowFixture.h"

#include "control/ControlCommands.h"
#include "control/ControlServer.h"
#include "app/UnixSignals.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <csignal>
#include <functional>

namespace pavona::test {
namespace {

int openBoxes()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible()) ++n;
    return n;
}

bool ok(const QJsonObject& reply) { return reply.value(QStringLiteral("ok")).toBool(); }

QJsonObject send(ControlServer& server, const char* cmd)
{
    return server.handleLine(QByteArray(R"({"cmd":")") + cmd + R"("})");
}

// Runs `then` once a box is open, from inside the box's own loop.
void whenABoxIsOpen(const MessageService& messages, std::function<void()> then, int triesLeft = 500)
{
    QTimer::singleShot(10, [&messages, then, triesLeft] {
        if (messages.isShowing() || triesLeft == 0)
            then();
        else
            whenABoxIsOpen(messages, then, triesLeft - 1);
    });
}

// A window that does not end within the time fails the test instead of hanging it: its boxes
// and the window itself are closed from outside.
class Watchdog {
public:
    explicit Watchdog(CPavonaDlg& dlg)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [&dlg, this] {
            fired = true;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w)) box->done(0);
            dlg.done(0);
        });
        timer_.start(30000);
    }
    bool fired = false;

private:
    QTimer timer_;
};

enum class Box { StartupError, TestMessage };
enum class Trigger { Sigterm, Sigint, Sighup, ExitCommand };

struct ExitCase {
    const char* name;
    Box box;
    Trigger trigger;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitWithABoxOpen : public WindowFixture, public testing::WithParamInterface<ExitCase> {};

TEST_P(ExitWithABoxOpen, EndsTheProgramAsWithoutTheBox)
{
    const ExitCase& c = GetParam();
    QtMessageService realBoxes;
    messageService = &realBoxes;
    makeProgramFolder(c.box == Box::StartupError ? "QOZRecord.so" : nullptr);
    auto dlg = makeDialog(Language::SimplifiedChinese);
    ControlServer server;
    ControlCommands commands(server, *dlg);
    UnixSignals termination;
    QObject::connect(&termination, &UnixSignals::terminationRequested, dlg.get(), &CPavonaDlg::OnExit);
    if (c.box == Box::TestMessage) {
        ASSERT_TRUE(ok(send(server, "test-message")));
    }

    bool wasOpen = false;
    bool exitAnswered = false;
    whenABoxIsOpen(realBoxes, [&] {
        wasOpen = openBoxes() == 1;
        switch (c.trigger) {
        case Trigger::Sigterm: ::raise(SIGTERM); break;
        case Trigger::Sigint: ::raise(SIGINT); break;
        case Trigger::Sighup: ::raise(SIGHUP); break;
        case Trigger::ExitCommand: exitAnswered = ok(send(server, "exit")); break;
        }
    });
    Watchdog watchdog(*dlg);
    EXPECT_EQ(dlg->DoModal(), 0);

    EXPECT_TRUE(wasOpen);
    EXPECT_FALSE(watchdog.fired) << "the open box kept the program from ending";
    EXPECT_EQ(openBoxes(), 0);
    EXPECT_TRUE(dlg->Quitting());
    if (c.trigger == Trigger::ExitCommand) {
        EXPECT_TRUE(exitAnswered);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitWithABoxOpen,
    testing::Values(ExitCase{"StartupErrorSigterm", Box::StartupError, Trigger::Sigterm},
                    ExitCase{"StartupErrorSigint", Box::StartupError, Trigger::Sigint},
                    ExitCase{"StartupErrorSighup", Box::StartupError, Trigger::Sighup},
                    ExitCase{"StartupErrorExitCommand", Box::StartupError, Trigger::ExitCommand},
                    ExitCase{"TestMessageSigterm", Box::TestMessage, Trigger::Sigterm},
                    ExitCase{"TestMessageSigint", Box::TestMessage, Trigger::Sigint},
                    ExitCase{"TestMessageSighup", Box::TestMessage, Trigger::Sighup},
                    ExitCase{"TestMessageExitCommand", Box::TestMessage, Trigger::ExitCommand}),
    [](const testing::TestParamInfo<ExitCase>& p) { return std::string(p.param.name); });

// Pipelined requests once nested a modal loop each until the stack overflowed.
TEST_F(WindowFixture, TestMessagesNeverNest)
{
    QtMessageService realBoxes;
    messageService = &realBoxes;
    makeProgramFolder();
    auto dlg = makeDialog(Language::SimplifiedChinese);
    ControlServer server;
    ControlCommands commands(server, *dlg);

    int accepted = 0;
    for (int i = 0; i < 50; ++i) accepted += ok(send(server, "test-message")) ? 1 : 0;
    EXPECT_EQ(accepted, 1);

    int mostBoxes = 0;
    int acceptedWhileOpen = 0;
    QString refusal;
    whenABoxIsOpen(realBoxes, [&] {
        for (int i = 0; i < 50; ++i) {
            const QJsonObject reply = send(server, "test-message");
            acceptedWhileOpen += ok(reply) ? 1 : 0;
            refusal = reply.value(QStringLiteral("error")).toString();
        }
        // Whatever was queued gets its chance to open a box before the exit closes it.
        QTimer::singleShot(50, [&] {
            mostBoxes = openBoxes();
            (void)send(server, "exit");
        });
    });
    Watchdog watchdog(*dlg);
    EXPECT_EQ(dlg->DoModal(), 0);
    EXPECT_FALSE(watchdog.fired);
    EXPECT_EQ(mostBoxes, 1);
    EXPECT_EQ(acceptedWhileOpen, 0);
    EXPECT_EQ(refusal, QStringLiteral("a message box is open already"));
}

// A second start asks the running copy to show itself; one that is ending must say so, or the
// new copy would end too and leave nothing running.
TEST_F(WindowFixture, AnEndingCopyDoesNotClaimToShowItself)
{
    makeProgramFolder();
    auto dlg = makeDialog(Language::SimplifiedChinese);
    ControlServer server;
    ControlCommands commands(server, *dlg);
    ASSERT_TRUE(dlg->OnInitDialog());
    EXPECT_TRUE(ok(send(server, "show")));
    dlg->OnExit();
    const QJsonObject reply = send(server, "show");
    EXPECT_FALSE(ok(reply));
    EXPECT_EQ(reply.value(QStringLiteral("error")).toString(), QStringLiteral("the running copy is ending"));
    EXPECT_FALSE(ok(send(server, "test-message")));
}

}  // namespace
}  // namespace pavona::test
