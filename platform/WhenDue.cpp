/*
 * A 2 ms timer on the calling thread polls a shared atomic flag; the first tick that finds it set
 * ends the timer and runs the callback.
 */
#include "platform/WhenDue.h"

#include <QCoreApplication>
#include <QTimer>

std::shared_ptr<std::atomic<bool>> DoWhenDue(std::function<void()> Then) {
    auto Due = std::make_shared<std::atomic<bool>>(false);
    auto* Poll = new QTimer(QCoreApplication::instance());
    Poll->setInterval(2);
    QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, Due, Then = std::move(Then)] {
        if (!Due->exchange(false))
            return;
        Poll->stop();
        // Deferred because this lambda, with Then in it, belongs to the timer's own connection and
        // is still running.
        Poll->deleteLater();
        Then();
    });
    Poll->start();
    return Due;
}
