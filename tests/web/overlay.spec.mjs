export function registerOverlayTests() {}
