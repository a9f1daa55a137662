#pragma once
#define SNAPPY_MARK '~'
