// Reads the HTTP facility's transport failures, so that callers can tell the
// user what happened without the request address. Kept apart from http.ts,
// which tests replace with a stand-in.

/** A transport failure of the facility, read from its message: why, and which of its two timers fired. */
export interface TransportFailure {
  /** The facility's reason, without the request address. */
  reason: string;
  timedOut: 'connect' | 'idle' | null;
  /** The limit that passed, for a timer. */
  ms: number | null;
}

// The facility's texts (src/shell/http/HttpClient.cpp): the address in parentheses, then the reason.
const TRANSPORT_FAILURE = /^error sending request for url \(\S*\): ([\s\S]*)$/;
const TIMERS: [TransportFailure['timedOut'], RegExp][] = [
  ['connect', /^connection timed out after (\d+) ms$/],
  ['idle', /^nothing received for (\d+) ms$/],
];

/** The transport failure that `error` reports; null for any other error (a refused address, a cancellation). */
export function transportFailureOf(error: unknown): TransportFailure | null {
  const match = error instanceof Error ? TRANSPORT_FAILURE.exec(error.message) : null;
  if (!match) return null;
  const reason = match[1];
  for (const [timedOut, pattern] of TIMERS) {
    const timer = pattern.exec(reason);
    if (timer) return { reason, timedOut, ms: Number(timer[1]) };
  }
  return { reason, timedOut: null, ms: null };
}
