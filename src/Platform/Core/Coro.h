#pragma once
// What every asynchronous operation shares: safe release of an object whose signal a coroutine
// resumes in, cancellation, an injectable clock and sleep.

#include "Platform/Core/CancellationToken.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/Errors.h"
#include "Platform/Core/Sleeper.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <memory>

// A coroutine resumes inside the object's own signal, so it must never delete it there.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};
template <typename T> using LaterPtr = std::unique_ptr<T, DeleteLater>;
