import { Mic, Search } from 'lucide-react';
import { useRef, useState } from 'react';

interface RecognitionResultEvent {
  results: ArrayLike<ArrayLike<{ transcript: string }> & { isFinal?: boolean }>;
}

interface Recognition {
  lang: string;
  interimResults: boolean;
  maxAlternatives: number;
  continuous: boolean;
  onresult: ((e: RecognitionResultEvent) => void) | null;
  onend: (() => void) | null;
  onerror: (() => void) | null;
  start(): void;
  stop(): void;
}

type RecognitionCtor = new () => Recognition;

function speechRecognition(): RecognitionCtor | undefined {
  const w = window as unknown as { SpeechRecognition?: RecognitionCtor; webkitSpeechRecognition?: RecognitionCtor };
  return w.SpeechRecognition ?? w.webkitSpeechRecognition;
}

export interface SearchBoxProps {
  value: string;
  onChange(value: string): void;
  onSubmit?(value: string): void;
  placeholder?: string;
  autoFocus?: boolean;
  voice?: boolean;
}

export function SearchBox({ value, onChange, onSubmit, placeholder = 'Search...', autoFocus, voice = true }: SearchBoxProps) {
  const [listening, setListening] = useState(false);
  const active = useRef<Recognition | null>(null);

  const listen = () => {
    const Ctor = speechRecognition();
    if (!Ctor || active.current) return;
    const rec = new Ctor();
    rec.lang = 'en-US';
    rec.interimResults = false;
    rec.maxAlternatives = 1;
    rec.continuous = false;
    rec.onresult = (e) => {
      const transcript = e.results[0]?.[0]?.transcript;
      if (typeof transcript === 'string') onChange(transcript);
    };
    const done = () => {
      active.current = null;
      setListening(false);
    };
    rec.onend = done;
    rec.onerror = done;
    active.current = rec;
    setListening(true);
    try {
      rec.start();
    } catch {
      done();
    }
  };

  return (
    <div className="search-box">
      <Search size={16} aria-hidden="true" className="muted" />
      <input
        type="search"
        value={value}
        placeholder={placeholder}
        autoFocus={autoFocus}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') onSubmit?.(e.currentTarget.value);
        }}
      />
      {voice ? (
        <button type="button" className={`icon-button${listening ? ' pulsing' : ''}`} aria-label="Voice search" title="Voice search" onClick={listen}>
          <Mic size={16} aria-hidden="true" />
        </button>
      ) : null}
    </div>
  );
}
