/* What a C player may do: pass any int where the API takes a kbn_kind. */
#include "kbn/kbn.h"

int GetWithKindFromC(const kbn_bank* bank, int call, int kind, kbn_error* error) {
    kbn_zone_info zone;
    kbn_generator generator;
    kbn_modulator modulator;
    switch (call) {
        case 0: return kbn_get_zone(bank, (kbn_kind)kind, 0, 0, &zone, error);
        case 1: return kbn_get_generator(bank, (kbn_kind)kind, 0, 0, 0, &generator, error);
        default: return kbn_get_modulator(bank, (kbn_kind)kind, 0, 0, 0, &modulator, error);
    }
}
