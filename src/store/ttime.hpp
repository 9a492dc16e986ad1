// Local clock accessors for the posting date.
#pragma once
int tyear();   // years since 1900
int tmonth();  // 1..12
int tday();
int thours();
int tmin();
int tsec();
