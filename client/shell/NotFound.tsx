import { useNavigate } from 'react-router';

export function NotFound() {
  const navigate = useNavigate();
  return (
    <div className="centred-notice">
      <h1 className="big-number">404</h1>
      <p>Page not found</p>
      <button type="button" className="button primary" onClick={() => navigate('/')}>
        Go home
      </button>
    </div>
  );
}
