#pragma once
int hello();
