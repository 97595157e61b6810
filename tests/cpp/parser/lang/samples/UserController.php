<?php
declare(strict_types=1);

namespace App\Http\Controllers;

use App\Models\User;
use App\Services\{Mailer, AuditLog as Audit};
use Illuminate\Http\Request;

interface Renderable
{
    public function render(array $data): string;
}

trait LogsActions
{
    public function logAction(string $what): void
    {
        Audit::record($what);
    }
}

abstract class Controller
{
    protected function authorize(string $ability): bool
    {
        return true;
    }
}

final class UserController extends Controller implements Renderable
{
    use LogsActions;

    public function __construct(private Mailer $mailer)
    {
    }

    public function show(Request $request, int $id): string
    {
        $this->authorize('view');
        $user = User::findOrFail($id);
        $this->logAction('show');
        return $this->render(['user' => $user]);
    }

    public function export(int $id): void
    {
        $rows = User::query()->where('id', $id)->get();
        file_put_contents('exports/users.csv', implode("\n", $rows));
        exec("gzip exports/users.csv");
    }

    public function render(array $data): string
    {
        return json_encode($data);
    }
}

function helper_format(string $name): string
{
    return strtoupper(trim($name));
}
