// What the page host's bundle offers the tests on `window.__pagehost`.

/** One call the page made into the (fake) shell. */
export interface BridgeCall {
  command: string;
  args: unknown;
  headers?: Record<string, string>;
}

/** How the fake shell answers a command: a JSON value, or a failure text. */
export type BridgeOutcome = { value: unknown } | { error: string };

export interface RecordedEvent {
  name: string;
  data: unknown;
}

export interface PageHostApi {
  /** Renders a fixture by name; mounting the same fixture again updates its props. */
  mount(fixture: string, props?: Record<string, unknown>): void;
  unmount(): void;
  /** Runs a page function by name (see fixtures/) and answers its result. */
  run(action: string, ...args: unknown[]): Promise<unknown>;
  /** What fixtures recorded (callbacks of the mounted components), in order. */
  events: RecordedEvent[];
  /** Objects fixtures handed out, such as an imperative handle. */
  exposed: Record<string, unknown>;
  /** Every call made through the fake shell bridge, in order. */
  calls: BridgeCall[];
  /** Sets the fake shell's answer to a command; unanswered commands are "not found". */
  answer(command: string, outcome: BridgeOutcome): void;
}

declare global {
  interface Window {
    __pagehost?: PageHostApi;
  }
}
