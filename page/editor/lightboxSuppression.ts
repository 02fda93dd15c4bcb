// A short window after an image drag in which attachment clicks do not open
// the lightbox: the click that ends a drag is not a request to view.

let suppressedUntil = 0;

/** Keeps the lightbox closed for the next `ms` milliseconds. */
export function suppressLightbox(ms = 200): void {
  suppressedUntil = Date.now() + ms;
}

export function isLightboxSuppressed(): boolean {
  return Date.now() < suppressedUntil;
}
