list(APPEND BV3N_ART_PICTURES makerlogo.svg makerlogo.png)
