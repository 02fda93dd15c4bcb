// A client of the native realtime transcription session that knows nothing
// of the page: it starts and stops the session through a transport, shows
// the text still being recognised as interim text, and hands out each
// finished piece (a final) once, in the order the service committed the
// audio, so that a late utterance never lands before an earlier one.

/** One "stt-rt" event of the native session. */
export interface SttRtEvent {
  kind: 'committed' | 'delta' | 'completed' | 'speech' | 'error' | 'closed';
  item?: string;
  text?: string;
  message?: string;
}

export interface TranscriberTransport {
  /** Fails with a message the user reads. */
  start(): Promise<void>;
  stop(): Promise<void>;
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

export class RealtimeTranscriber {
  private listening = false;
  private disposed = false;
  private subscribed = false;
  private unsubscribe: (() => void) | null = null;
  private readonly order: string[] = [];
  private readonly interims = new Map<string, string>();
  private readonly finals = new Map<string, string>();

  constructor(
    private readonly transport: TranscriberTransport,
    private readonly callbacks: TranscriberCallbacks,
  ) {}

  get isListening(): boolean {
    return this.listening;
  }

  async start(): Promise<void> {
    if (this.listening || this.disposed) return;
    if (!this.subscribed) {
      this.subscribed = true;
      const end = await this.transport.subscribe((event) => this.handle(event));
      if (this.disposed) end();
      else this.unsubscribe = end;
    }
    try {
      await this.transport.start();
    } catch (error) {
      this.callbacks.onError(messageOf(error));
      return;
    }
    if (this.disposed) {
      await this.transport.stop().catch(() => undefined);
      return;
    }
    this.listening = true;
    this.callbacks.onListening(true);
    this.callbacks.onActivity();
  }

  async stop(): Promise<void> {
    if (!this.listening) return;
    this.listening = false;
    this.interims.clear();
    this.callbacks.onInterim('');
    this.callbacks.onListening(false);
    await this.transport.stop().catch(() => undefined);
  }

  dispose(): void {
    this.disposed = true;
    if (this.listening) {
      this.listening = false;
      void this.transport.stop().catch(() => undefined);
    }
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  handle(event: SttRtEvent): void {
    if (this.disposed) return;
    const item = event.item ?? '';
    const text = event.text ?? '';
    switch (event.kind) {
      case 'committed':
        if (item && !this.order.includes(item)) this.order.push(item);
        this.flushInOrder();
        break;
      case 'delta':
        if (!this.listening) return;
        this.interims.set(item, (this.interims.get(item) ?? '') + text);
        this.renderInterim();
        if (!isBlank(text)) this.callbacks.onActivity();
        break;
      case 'completed':
        this.interims.delete(item);
        if (item) {
          if (!this.order.includes(item)) this.order.push(item);
          this.finals.set(item, text);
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
        this.flushAll();
        void this.stop();
        break;
      case 'closed':
        this.flushAll();
        if (!this.listening) return;
        this.listening = false;
        this.interims.clear();
        this.callbacks.onInterim('');
        this.callbacks.onListening(false);
        this.callbacks.onError(CONNECTION_LOST);
        // Releases the native session, so that resuming connects afresh.
        void this.transport.stop().catch(() => undefined);
        break;
    }
  }

  private flushInOrder(): void {
    for (;;) {
      while (this.order.length > 0 && this.finals.has(this.order[0]!)) {
        const item = this.order.shift()!;
        const text = this.finals.get(item)!;
        this.finals.delete(item);
        if (!isBlank(text)) this.callbacks.onFinal(text);
      }
      if (this.finals.size >= GAP_SKIP_WAITING && this.order.length > 0 && !this.finals.has(this.order[0]!)) {
        this.order.shift();
        continue;
      }
      return;
    }
  }

  private flushAll(): void {
    for (const item of this.order) {
      const text = this.finals.get(item);
      if (text !== undefined && !isBlank(text)) this.callbacks.onFinal(text);
    }
    this.order.length = 0;
    this.finals.clear();
  }

  private renderInterim(): void {
    const parts = [...this.interims.values()].map((text) => text.trim()).filter((text) => text !== '');
    this.callbacks.onInterim(parts.join(' '));
  }
}
