#pragma once

#include "noticewindow.h"
#include "windowkit.h"

// The notice after enabling: "Removed from Stowbay". Its picture is the whole message.
class Form4 : public NoticeWindow, public SingleWindow<Form4>
{
    Q_OBJECT
public:
    Form4();
};
