locals { /* never closed
 a = 1 }
