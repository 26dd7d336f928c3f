list(APPEND BV3N_ART_PICTURES fadercap.rgba)
