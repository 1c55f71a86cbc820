// Calc tests come next.
