#pragma once

#include "apperror.h"

#include <QString>

// What a call raised: the error's number and text, or number 0 and no text when it returned.
// A test compares the number with the one it expects (0 for none), so that a call that goes
// through where it should fail, or fails where it should go through, shows both numbers.
struct Raised
{
    int number = 0;
    QString text;
};

template <class Call>
Raised raisedBy(Call &&call)
{
    try {
        call();
    } catch (const AppError &error) {
        return {error.number(), error.text()};
    }
    return {};
}
