// A value that Qt shares between threads by its reference count, whose last reference drops inside
// one of the system's Qt libraries after another thread dropped its own.
//
// The system's Qt is not built with ThreadSanitizer: its atomic decrement is invisible to the
// checker, which then sees the free that follows it with nothing ordering it after the other
// thread's decrement, and reports a race that is not there. Each row below makes that order happen
// for certain (the steps are handed over with relaxed atomics, which order nothing for the checker,
// as two threads' unrelated moments would not): under ThreadSanitizer each row fails unless the
// test program is given that order (tests/support/TsanSharedBlocks.cpp).
#include <QApplication>
#include <QDomDocument>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

QApplication &App()
{
    static int argc = 1;
    static char name[] = "tsan_shared_qt_values_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

// Something in a Qt library that keeps a string: it takes one, gives its text back and replaces it
// by one that begins with "second".
struct Holder {
    virtual ~Holder() = default;
    virtual void Hold(const QString &text) = 0;
    virtual QString Text() const = 0;
    virtual void Replace() = 0;  // drops the held string inside the library
};

struct CoreString : Holder {  // a settings value copied over (QString's assignment lives in QtCore)
    QString held;
    const QString second = QStringLiteral("second");
    void Hold(const QString &text) override { held = text; }
    QString Text() const override { return held; }
    void Replace() override { held = second; }
};

struct CoreList : Holder {  // a string of a list changed in place inside QtCore
    QStringList held;
    void Hold(const QString &text) override { held.append(text); }
    QString Text() const override { return held.value(0); }
    void Replace() override { held.replaceInStrings(QStringLiteral("first"), QStringLiteral("second")); }
};

struct XmlText : Holder {  // a config.xml value written over when the settings are saved
    QDomDocument doc;
    QDomText node = doc.createTextNode(QString());
    void Hold(const QString &text) override { node.setData(text); }
    QString Text() const override { return node.data(); }
    void Replace() override { node.setData(QStringLiteral("second")); }
};

struct LabelText : Holder {  // a label showing what the stack thread reported
    QLabel label;
    void Hold(const QString &text) override { label.setText(text); }
    QString Text() const override { return label.text(); }
    void Replace() override { label.setText(QStringLiteral("second")); }
};

struct EditText : Holder {  // a record field filled from the dialer's message
    QLineEdit edit;
    void Hold(const QString &text) override { edit.setText(text); }
    QString Text() const override { return edit.text(); }
    void Replace() override { edit.setText(QStringLiteral("second")); }
};

struct DocumentTitle : Holder {  // a text document's meta information
    QTextDocument doc;
    void Hold(const QString &text) override { doc.setMetaInformation(QTextDocument::DocumentTitle, text); }
    QString Text() const override { return doc.metaInformation(QTextDocument::DocumentTitle); }
    void Replace() override { doc.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("second")); }
};

struct Row {
    const char *name;
    std::function<std::unique_ptr<Holder>()> make;
};

class SharedQtValuesTest : public ::testing::TestWithParam<Row> {};

void WaitFor(const std::atomic<int> &step, int value)
{
    while (step.load(std::memory_order_relaxed) != value)
        std::this_thread::yield();
}

TEST_P(SharedQtValuesTest, LastReferenceDroppedInsideQtAfterAnotherThreadsIsNoRace)
{
    App();
    std::unique_ptr<Holder> holder = GetParam().make();
    QString value = QStringLiteral("first %1").arg(GetParam().name);  // made here, held by no one else
    holder->Hold(value);
    ASSERT_EQ(holder->Text(), value);

    std::atomic<int> step{0};
    QString seen;
    std::thread other([&step, &seen, copy = value]() mutable {
        WaitFor(step, 1);
        seen = QString(copy.constData(), copy.size());  // a deep copy, so the check below reads no shared data
        copy = QString();  // this thread's reference goes first
        step.store(2, std::memory_order_relaxed);
    });
    value = QString();
    step.store(1, std::memory_order_relaxed);
    WaitFor(step, 2);
    holder->Replace();  // the last reference goes inside Qt
    other.join();
    EXPECT_EQ(seen, QStringLiteral("first %1").arg(GetParam().name));
    EXPECT_TRUE(holder->Text().startsWith(QStringLiteral("second"))) << holder->Text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Library, SharedQtValuesTest,
    ::testing::Values(Row{"core_string", [] { return std::make_unique<CoreString>(); }},
                      Row{"core_list", [] { return std::make_unique<CoreList>(); }},
                      Row{"xml_text", [] { return std::make_unique<XmlText>(); }},
                      Row{"label_text", [] { return std::make_unique<LabelText>(); }},
                      Row{"edit_text", [] { return std::make_unique<EditText>(); }},
                      Row{"document_title", [] { return std::make_unique<DocumentTitle>(); }}),
    [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

}  // namespace
