#pragma once

#include "noticewindow.h"
#include "windowkit.h"

// The notice after parking: "Stowbayed".
class Form3 : public NoticeWindow, public SingleWindow<Form3>
{
    Q_OBJECT
public:
    Form3();
};
