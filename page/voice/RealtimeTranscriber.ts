// A client of the native realtime transcription session that knows nothing
// of the page: it starts and stops the session through a transport, shows
// the text still being recognised as interim text, and hands out each
// finished piece (a final) once, in the order the service committed the
// audio, so that a late utterance never lands before an earlier one.

/** One "stt-rt" event of the native session; `session` is the id its start answered. */
export interface SttRtEvent {
  kind: 'committed' | 'delta' | 'completed' | 'speech' | 'error' | 'closed';
  session: number;
  item?: string;
  text?: string;
  message?: string;
}

export interface TranscriberTransport {
  /** Answers the new session's id; fails with a message the user reads. */
  start(): Promise<number>;
  /** Stops that session only. */
  stop(session: number): Promise<void>;
  /** Resolves to the function that ends the subscription. */
  subscribe(handler: (event: SttRtEvent) => void): Promise<() => void>;
}

export interface TranscriberCallbacks {
  onFinal(text: string): void;
  onInterim(text: string): void;
  onListening(listening: boolean): void;
  onError(message: string): void;
  onActivity(): void;
}

/** Once this many finals wait behind an item that has none, that item is given up. */
const GAP_SKIP_WAITING = 3;

export const SERVICE_ERROR = '실시간 전사 오류';
export const CONNECTION_LOST = '실시간 전사 연결이 끊어졌습니다 — 재개를 눌러 다시 연결하세요';

const isBlank = (text: string) => text.trim() === '';
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
/** Items are told apart by session too: two connections may number them alike. */
const keyOf = (session: number, item: string) => `${session}:${item}`;
const ofSession = (session: number, key: string) => key.startsWith(`${session}:`);

/**
 * Hears only the sessions it started itself, each until its "closed": a
 * stopped session's last transcripts still come out here, while events of
 * any other input's session never do.
 */
export class RealtimeTranscriber {
  private listening = false;
  private disposed = false;
  private retiring = false;
  private subscribed = false;
  private unsubscribe: (() => void) | null = null;
  /** The session listened to now, while listening. */
  private current: number | null = null;
  /** Sessions started here whose "closed" has not come yet. */
  private readonly open = new Set<number>();
  /** Starts awaiting their answer; a stop meanwhile undoes them once answered. */
  private starting = 0;
  private stopWhenStarted = false;
  /** Events that came while a start awaited its answer: they may be of its session. */
  private early: SttRtEvent[] = [];
  private readonly order: string[] = [];
  private readonly interims = new Map<string, string>();
  private readonly finals = new Map<string, string>();
  /** Callers of `ended` waiting for the last session to end. */
  private endWaiters: (() => void)[] = [];

  constructor(
    private readonly transport: TranscriberTransport,
    private readonly callbacks: TranscriberCallbacks,
  ) {}

  get isListening(): boolean {
    return this.listening;
  }

  /** A session started here is starting, listening, or still bringing its last transcripts. */
  get isRunning(): boolean {
    return !this.disposed && (this.starting > 0 || this.open.size > 0);
  }

  /** Resolves once no session started here runs any more (at once when none does). */
  ended(): Promise<void> {
    if (!this.isRunning) return Promise.resolve();
    return new Promise((resolve) => this.endWaiters.push(resolve));
  }

  async start(): Promise<void> {
    if (this.listening || this.disposed || this.retiring) return;
    if (this.starting === 0) this.stopWhenStarted = false;
    this.starting += 1;
    if (!this.subscribed) {
      this.subscribed = true;
      const end = await this.transport.subscribe((event) => this.handle(event));
      if (this.disposed) end();
      else this.unsubscribe = end;
    }
    let session: number;
    try {
      session = await this.transport.start();
    } catch (error) {
      this.callbacks.onError(messageOf(error));
      this.started(null);
      return;
    }
    this.open.add(session);
    if (this.disposed || this.stopWhenStarted) {
      this.started(session);
      await this.transport.stop(session).catch(() => undefined);
      return;
    }
    this.listening = true;
    this.current = session;
    this.callbacks.onListening(true);
    this.callbacks.onActivity();
    this.started(session);
  }

  async stop(): Promise<void> {
    if (this.starting > 0) this.stopWhenStarted = true;
    if (!this.listening) return;
    const session = this.current!;
    this.endListening();
    await this.transport.stop(session).catch(() => undefined);
  }

  dispose(): void {
    this.disposed = true;
    if (this.listening) {
      const session = this.current!;
      this.listening = false;
      this.current = null;
      void this.transport.stop(session).catch(() => undefined);
    }
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.settle();
  }

  /**
   * Stops listening and disposes of the transcriber once every session it
   * started has ended, so that the last words said still come out.
   */
  retire(): void {
    this.retiring = true;
    void this.stop();
    this.disposeWhenDone();
  }

  handle(event: SttRtEvent): void {
    if (this.disposed) return;
    const { session } = event;
    if (!this.open.has(session)) {
      if (this.starting > 0) this.early.push(event);
      return;
    }
    const item = event.item ?? '';
    const key = keyOf(session, item);
    const text = event.text ?? '';
    switch (event.kind) {
      case 'committed':
        if (item && !this.order.includes(key)) this.order.push(key);
        this.flushInOrder();
        break;
      case 'delta':
        if (!this.listening || session !== this.current) return;
        this.interims.set(key, (this.interims.get(key) ?? '') + text);
        this.renderInterim();
        if (!isBlank(text)) this.callbacks.onActivity();
        break;
      case 'completed':
        this.interims.delete(key);
        if (item) {
          if (!this.order.includes(key)) this.order.push(key);
          this.finals.set(key, text);
          this.flushInOrder();
        } else if (!isBlank(text)) {
          this.callbacks.onFinal(text);
        }
        this.renderInterim();
        if (!isBlank(text)) this.callbacks.onActivity();
        break;
      case 'speech':
        break;
      case 'error':
        this.callbacks.onError(event.message || SERVICE_ERROR);
        this.flushSession(session);
        if (session === this.current) void this.stop();
        break;
      case 'closed':
        this.open.delete(session);
        this.flushSession(session);
        if (this.listening && session === this.current) {
          this.endListening();
          this.callbacks.onError(CONNECTION_LOST);
          // Releases the native session, so that resuming connects afresh.
          void this.transport.stop(session).catch(() => undefined);
        }
        this.disposeWhenDone();
        break;
    }
  }

  /** A start has its answer: the events that came meanwhile are handled if they are its session's. */
  private started(session: number | null): void {
    this.starting -= 1;
    const early = this.early;
    if (this.starting === 0) this.early = [];
    if (session !== null) for (const event of early) if (event.session === session) this.handle(event);
    this.disposeWhenDone();
  }

  private endListening(): void {
    this.listening = false;
    this.current = null;
    this.interims.clear();
    this.callbacks.onInterim('');
    this.callbacks.onListening(false);
  }

  private disposeWhenDone(): void {
    if (this.retiring && !this.disposed && this.starting === 0 && this.open.size === 0) this.dispose();
    this.settle();
  }

  private settle(): void {
    if (this.isRunning || this.endWaiters.length === 0) return;
    const waiters = this.endWaiters;
    this.endWaiters = [];
    for (const resolve of waiters) resolve();
  }

  private flushInOrder(): void {
    for (;;) {
      while (this.order.length > 0 && this.finals.has(this.order[0]!)) {
        const key = this.order.shift()!;
        const text = this.finals.get(key)!;
        this.finals.delete(key);
        if (!isBlank(text)) this.callbacks.onFinal(text);
      }
      if (this.finals.size >= GAP_SKIP_WAITING && this.order.length > 0 && !this.finals.has(this.order[0]!)) {
        this.order.shift();
        continue;
      }
      return;
    }
  }

  /** A session that ends: what it finished comes out in order, what it never finished is given up. */
  private flushSession(session: number): void {
    const ended = this.order.filter((key) => ofSession(session, key));
    for (const key of ended) {
      const text = this.finals.get(key);
      if (text !== undefined && !isBlank(text)) this.callbacks.onFinal(text);
      this.finals.delete(key);
    }
    const rest = this.order.filter((key) => !ofSession(session, key));
    this.order.splice(0, this.order.length, ...rest);
    this.flushInOrder();
  }

  private renderInterim(): void {
    const parts = [...this.interims.values()].map((text) => text.trim()).filter((text) => text !== '');
    this.callbacks.onInterim(parts.join(' '));
  }
}
