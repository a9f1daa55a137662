#pragma once

/// Processors online when first asked, at least 1.
int onlineProcessors();
