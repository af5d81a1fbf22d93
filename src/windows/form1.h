#pragma once
#include <QMainWindow>
class Form1 : public QMainWindow { public: static Form1 &instance(); void showWindow(); };
