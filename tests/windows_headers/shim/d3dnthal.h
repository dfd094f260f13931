// Direct3D driver records: none is used by a printer driver (see ddrawint.h).
#pragma once
