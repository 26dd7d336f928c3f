list(APPEND BV3N_ART_PICTURES mixerbackground.jpg)
