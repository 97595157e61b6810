defmodule MyApp.Accounts do
  @moduledoc "User accounts."

  alias MyApp.Repo
  alias MyApp.Accounts.User
  import Ecto.Query, only: [from: 2]
  require Logger

  def list_users do
    Repo.all(from u in User, order_by: u.name)
  end

  def get_user!(id), do: Repo.get!(User, id)

  def create_user(attrs \\ %{}) do
    %User{}
    |> User.changeset(attrs)
    |> Repo.insert()
    |> log_result()
  end

  defp log_result({:ok, user} = result) do
    Logger.info("created user #{user.id}")
    result
  end

  defp log_result(error), do: error

  defmacro with_user(id, do: block) do
    quote do
      user = get_user!(unquote(id))
      unquote(block)
    end
  end

  defmodule User do
    use Ecto.Schema
    import Ecto.Changeset

    schema "users" do
      field :name, :string
      field :email, :string
    end

    def changeset(user, attrs) do
      user
      |> cast(attrs, [:name, :email])
      |> validate_required([:name, :email])
    end
  end
end
