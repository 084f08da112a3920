// MyBuddy: the short-lived buddy through which an instant message is sent; it ignores presence events.
#pragma once

#include "sipstack/Buddy.h"

class MyBuddy : public sipstack::Buddy {
public:
    MyBuddy() = default;
    ~MyBuddy() override { release(); }
    void onBuddyState() override {}
};
