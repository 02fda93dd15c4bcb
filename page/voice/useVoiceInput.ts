// Voice input for one component: a transcriber bound to the native
// realtime sessions it starts, its state, and a pause after 15 seconds in
// which nothing was transcribed. When the component goes, its last words
// still reach its onFinal until its sessions have ended.
import { useCallback, useEffect, useRef, useState } from 'react';
import { listen } from '../platform/event';
import { invoke } from '../platform/ipc';
import { RealtimeTranscriber, type SttRtEvent } from './RealtimeTranscriber';
import { getSttKey } from './sttKey';

export const STT_MODEL = 'gpt-live-transcribe';
export const STT_IDLE_STOP_MS = 15_000;
const IDLE_CHECK_MS = 1_000;

export interface VoiceInput {
  listening: boolean;
  interim: string;
  error: string | null;
  autoStopped: boolean;
  /** Whether a session of this input is starting, listening or still bringing its last words. */
  running(): boolean;
  /** Resolves once no session of this input runs any more. */
  ended(): Promise<void>;
  start(): void;
  stop(): void;
  toggle(): void;
}

export function useVoiceInput({ onFinal }: { onFinal(text: string): void }): VoiceInput {
  const [listening, setListening] = useState(false);
  const [interim, setInterim] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [autoStopped, setAutoStopped] = useState(false);
  const onFinalRef = useRef(onFinal);
  onFinalRef.current = onFinal;
  const lastActivity = useRef(0);
  const transcriberRef = useRef<RealtimeTranscriber | null>(null);

  const transcriber = useCallback(() => {
    if (!transcriberRef.current) {
      const touch = () => (lastActivity.current = Date.now());
      transcriberRef.current = new RealtimeTranscriber(
        {
          async start() {
            return invoke<number>('stt_rt_start', { apiKey: await getSttKey(), model: STT_MODEL });
          },
          async stop(session) {
            await invoke('stt_rt_stop', { session });
          },
          subscribe: (handler) => listen<SttRtEvent>('stt-rt', (event) => handler(event.payload)),
        },
        {
          onFinal(text) {
            touch();
            onFinalRef.current(text);
          },
          onInterim: setInterim,
          onListening: setListening,
          onError: setError,
          onActivity: touch,
        },
      );
    }
    return transcriberRef.current;
  }, []);

  useEffect(() => {
    if (!listening) return;
    lastActivity.current = Date.now();
    const check = setInterval(() => {
      if (Date.now() - lastActivity.current < STT_IDLE_STOP_MS) return;
      setAutoStopped(true);
      void transcriberRef.current?.stop();
    }, IDLE_CHECK_MS);
    return () => clearInterval(check);
  }, [listening]);

  useEffect(() => () => transcriberRef.current?.retire(), []);

  const start = useCallback(() => {
    setError(null);
    setAutoStopped(false);
    void transcriber().start();
  }, [transcriber]);
  const stop = useCallback(() => void transcriberRef.current?.stop(), []);
  const running = useCallback(() => transcriberRef.current?.isRunning ?? false, []);
  const ended = useCallback(() => transcriberRef.current?.ended() ?? Promise.resolve(), []);
  const toggle = useCallback(() => {
    if (transcriberRef.current?.isListening) void transcriberRef.current.stop();
    else start();
  }, [start]);

  return { listening, interim, error, autoStopped, running, ended, start, stop, toggle };
}
