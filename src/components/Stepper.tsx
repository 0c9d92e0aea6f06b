import { Fragment } from 'react';
import { IconCheck } from './icons';

/** The step indicator: numbered markers, a check for done steps, joined by lines. */
export function Stepper({ labels, current }: { labels: string[]; current: number }) {
  return (
    <div className="qv-stepper">
      {labels.map((label, i) => {
        const n = i + 1;
        const state = n === current ? 'active' : n < current ? 'done' : '';
        return (
          <Fragment key={label}>
            {i > 0 && <span className="line" />}
            <span className={`step${state ? ` ${state}` : ''}`} aria-current={n === current ? 'step' : undefined}>
              <span className={`dot${state ? ` ${state}` : ''}`}>{n < current ? <IconCheck size={12} /> : n}</span>
              <span className="label">{label}</span>
            </span>
          </Fragment>
        );
      })}
    </div>
  );
}
